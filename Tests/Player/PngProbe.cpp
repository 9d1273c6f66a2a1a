// png_probe FILE X,Y[:R,G,B] ...: prints the colour of each pixel of an 8-bit
// RGB or RGBA PNG as "X,Y R G B" (x from the left, y from the bottom, as
// the device reads the frame). With an expected colour it checks each
// channel within 8 and exits 1 when one is further off. X,Y:red (green,
// blue) checks that the channel exceeds both others by 60 or more, for lit
// surfaces whose exact shade the test does not fix. X,Y:>R,G,B checks that
// every channel is above the given one (a glow whose exact shade is not fixed).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

bool Read(const char* path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
    {
        std::fprintf(stderr, "png_probe: %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
    {
        std::fprintf(stderr, "png_probe: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: png_probe FILE X,Y[:R,G,B] ...\n");
        return 2;
    }
    Picture picture;
    if (!Read(argv[1], picture))
        return 2;
    int status = 0;
    for (int i = 2; i < argc; ++i)
    {
        int x = 0, y = 0, r = -1, g = -1, b = -1;
        int fields = std::sscanf(argv[i], "%d,%d:%d,%d,%d", &x, &y, &r, &g, &b);
        const bool above = fields == 2 && std::sscanf(argv[i], "%d,%d:>%d,%d,%d", &x, &y, &r, &g, &b) == 5;
        if (above)
            fields = 5;
        char hue[8] = {};
        int dominant = -1;
        if (fields == 2 && std::sscanf(argv[i], "%d,%d:%7s", &x, &y, hue) == 3)
        {
            const char* const hues[3] = {"red", "green", "blue"};
            for (int c = 0; c < 3; ++c)
                if (std::strcmp(hue, hues[c]) == 0)
                    dominant = c;
            fields = dominant >= 0 ? 3 : -1;
        }
        if ((fields != 2 && fields != 3 && fields != 5) || x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        {
            std::fprintf(stderr, "png_probe: bad probe '%s' for a %dx%d picture\n", argv[i], picture.width,
                         picture.height);
            return 2;
        }
        // PNG rows run top-down.
        const size_t offset = (static_cast<size_t>(picture.height - 1 - y) * picture.width + x) * 3;
        const int got[3] = {picture.rgb[offset], picture.rgb[offset + 1], picture.rgb[offset + 2]};
        std::printf("%d,%d %d %d %d\n", x, y, got[0], got[1], got[2]);
        if (above)
        {
            if (got[0] <= r || got[1] <= g || got[2] <= b)
            {
                std::printf("FAIL: pixel %d,%d is %d %d %d, expected above %d %d %d\n", x, y, got[0], got[1], got[2], r,
                            g, b);
                status = 1;
            }
            continue;
        }
        if (dominant >= 0)
        {
            for (int c = 0; c < 3; ++c)
            {
                if (c != dominant && got[dominant] - got[c] < 60)
                {
                    std::printf("FAIL: pixel %d,%d is %d %d %d, expected %s above the others by 60\n", x, y, got[0],
                                got[1], got[2], hue);
                    status = 1;
                    break;
                }
            }
            continue;
        }
        const int want[3] = {r, g, b};
        if (fields == 5)
        {
            for (int c = 0; c < 3; ++c)
            {
                if (std::abs(got[c] - want[c]) > 8)
                {
                    std::printf("FAIL: pixel %d,%d is %d %d %d, expected %d %d %d\n", x, y, got[0], got[1], got[2], r,
                                g, b);
                    status = 1;
                    break;
                }
            }
        }
    }
    return status;
}
