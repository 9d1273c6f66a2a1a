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
            JsonReaderTests.Table().CheckAll();
            JsonWriterTests.Table().CheckAll();
            GameCenterRecordTests.Table().CheckAll();
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = saved;
        }
    }
}
