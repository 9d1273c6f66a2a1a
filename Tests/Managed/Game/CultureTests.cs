using System.Globalization;
using System.Threading;
using VeltoTesting;

// Mono takes the thread's culture from LANG: under a decimal-comma culture
// the reader, writer and records must still write "." and read it back.
public class CultureTests
{
    [Test]
    public void TablesHoldUnderADecimalCommaCulture()
    {
        CultureInfo saved = Thread.CurrentThread.CurrentCulture;
        try
        {
            Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
            Check.Equal(",", CultureInfo.CurrentCulture.NumberFormat.NumberDecimalSeparator, "de-DE's decimal point");
            // Every table runs, so one report shows each part that slipped.
            string failures = "";
            foreach (ExampleTable table in new[] {JsonReaderTests.Table(), JsonWriterTests.Table(),
                                                  GameCenterRecordTests.Table()})
            {
                try
                {
                    table.CheckAll();
                }
                catch (AssertionException failed)
                {
                    failures += "\n" + failed.Message;
                }
            }
            if (failures != "")
                Check.Fail("under de-DE:" + failures);
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = saved;
        }
    }
}
