// Draws the program's ten button and logo pictures and writes them as 8-bit RGBA PNG files.
// Usage: ImageGenerator <output folder>. Everything is drawn from paths (no fonts), so the
// same source gives the same pixels on every machine.
// ImageGenerator --icons <logo.png> <output folder> <size>... makes the desktop icons instead:
// <size>.png, square, the logo's drawn part shrunk and centred on a transparent background.
// ImageGenerator --for-box <picture.png> <small.png> <box width> <box height> writes the copy of
// a picture that the window draws in a box of that size (EmbeddedImage::reducedForBox).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <png.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/EmbeddedImage.h"

namespace
{
using juce::Colour;
using juce::Path;
using juce::Point;

const Colour navy (0xFF000080);
const Colour deepSkyBlue (0xFF00BFFF);
const Colour lightSteelBlue (0xFFB0C4DE);
const Colour darkGrey (0xFF555555);
const Colour midGrey (0xFF8A8A8A);
const Colour white (0xFFFFFFFF);

// Transport symbols: white at the top fading to light steel blue, so the pink "pressed"
// overlay and the 70 % hover dimming both read clearly on the black panel.
juce::ColourGradient symbolFill (float height)
{
    return juce::ColourGradient (white, 0.0f, 0.0f, lightSteelBlue, 0.0f, height, false);
}

Path triangle (float tipX, float baseX, float top, float bottom)
{
    Path p;
    p.addTriangle (baseX, top, baseX, bottom, tipX, (top + bottom) * 0.5f);
    return p;
}

void fillSymbol (juce::Graphics& g, const Path& p, float height)
{
    g.setGradientFill (symbolFill (height));
    g.fillPath (p);
    g.setColour (deepSkyBlue);
    g.strokePath (p, juce::PathStrokeType (height * 0.02f, juce::PathStrokeType::curved));
}

juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// Return to start: a bar at the left and a triangle pointing at it.
juce::Image drawBack()
{
    auto image = blank (100, 108);
    juce::Graphics g (image);
    Path p;
    p.addRoundedRectangle (10.0f, 14.0f, 16.0f, 80.0f, 3.0f);
    p.addPath (triangle (28.0f, 90.0f, 14.0f, 94.0f));
    fillSymbol (g, p, 108.0f);
    return image;
}

// Previous track: two triangles pointing left.
juce::Image drawRewind()
{
    auto image = blank (147, 108);
    juce::Graphics g (image);
    Path p;
    p.addPath (triangle (8.0f, 72.0f, 14.0f, 94.0f));
    p.addPath (triangle (72.0f, 136.0f, 14.0f, 94.0f));
    fillSymbol (g, p, 108.0f);
    return image;
}

// Next track: two triangles pointing right.
juce::Image drawFastForward()
{
    auto image = blank (147, 108);
    juce::Graphics g (image);
    Path p;
    p.addPath (triangle (75.0f, 11.0f, 14.0f, 94.0f));
    p.addPath (triangle (139.0f, 75.0f, 14.0f, 94.0f));
    fillSymbol (g, p, 108.0f);
    return image;
}

// Pause (the stop button): a square.
juce::Image drawStop()
{
    auto image = blank (108, 108);
    juce::Graphics g (image);
    Path p;
    p.addRoundedRectangle (14.0f, 14.0f, 80.0f, 80.0f, 8.0f);
    fillSymbol (g, p, 108.0f);
    return image;
}

// Play: one triangle pointing right.
juce::Image drawPlay()
{
    auto image = blank (100, 108);
    juce::Graphics g (image);
    fillSymbol (g, triangle (92.0f, 12.0f, 12.0f, 96.0f), 108.0f);
    return image;
}

// Two beamed eighth notes, drawn in a box of the given width whose bottom-left is (x, y).
Path beamedNotes (float x, float y, float width)
{
    const auto u = width / 10.0f;
    Path p;
    Path heads;
    heads.addEllipse (0.0f, -2.2f * u, 3.2f * u, 2.2f * u);
    heads.addEllipse (6.4f * u, -3.2f * u, 3.2f * u, 2.2f * u);
    p.addPath (heads, juce::AffineTransform::rotation (-0.35f, 1.6f * u, -1.1f * u));
    p.addRectangle (2.55f * u, -11.0f * u, 0.6f * u, 10.0f * u);
    p.addRectangle (8.95f * u, -12.0f * u, 0.6f * u, 10.0f * u);
    Path beam;
    beam.startNewSubPath (2.55f * u, -11.0f * u);
    beam.lineTo (9.55f * u, -12.6f * u);
    beam.lineTo (9.55f * u, -10.8f * u);
    beam.lineTo (2.55f * u, -9.2f * u);
    beam.closeSubPath();
    p.addPath (beam);
    p.applyTransform (juce::AffineTransform::translation (x, y));
    return p;
}

// A rainbow arch with two notes under it.
juce::Image drawLogo()
{
    const int w = 6001, h = 5082;
    auto image = blank (w, h);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const Colour bands[] = { Colour (0xFFFF3030), Colour (0xFFFF9A1F), Colour (0xFFFFE23A), Colour (0xFF3CCB4A),
                             deepSkyBlue, Colour (0xFF3F51E0), Colour (0xFF9B3FE0) };
    const auto cx = (float) w * 0.5f;
    const auto baseY = (float) h * 0.80f;
    const auto outer = (float) w * 0.47f;
    const auto bandWidth = outer * 0.075f;

    for (int i = 0; i < 7; ++i)
    {
        const auto r = outer - bandWidth * (float) i;
        Path arch;
        arch.addPieSegment (cx - r, baseY - r, 2.0f * r, 2.0f * r,
                            -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi,
                            (r - bandWidth) / r);
        g.setColour (bands[i]);
        g.fillPath (arch);
    }

    // The ground line under the arch, with rounded ends.
    g.setColour (white);
    g.fillRoundedRectangle (cx - outer, baseY + bandWidth * 0.5f, 2.0f * outer, bandWidth * 0.9f, bandWidth * 0.45f);

    const auto notesWidth = outer * 0.62f;
    const auto notes = beamedNotes (cx - notesWidth * 0.5f, baseY - bandWidth * 0.3f, notesWidth);
    g.setColour (navy);
    g.strokePath (notes, juce::PathStrokeType (bandWidth * 0.35f, juce::PathStrokeType::curved));
    g.setColour (white);
    g.fillPath (notes);
    return image;
}

// A round plate: the whole disc answers clicks, the corners around it are transparent.
void plate (juce::Graphics& g, float size, Colour fill, Colour rim)
{
    const auto inset = size * 0.02f;
    g.setColour (fill);
    g.fillEllipse (inset, inset, size - 2.0f * inset, size - 2.0f * inset);
    g.setColour (rim);
    const auto rimWidth = size * 0.05f;
    g.drawEllipse (inset + rimWidth * 0.5f, inset + rimWidth * 0.5f,
                   size - 2.0f * inset - rimWidth, size - 2.0f * inset - rimWidth, rimWidth);
}

void slash (juce::Graphics& g, float size, Colour colour)
{
    g.setColour (colour);
    g.drawLine (size * 0.24f, size * 0.24f, size * 0.76f, size * 0.76f, size * 0.07f);
}

// Two chain links at 45 degrees: interlocked when on, pulled apart when off.
juce::Image drawLink (bool on)
{
    const int w = 2085, h = 2084;
    const auto s = (float) h;
    auto image = blank (w, h);
    juce::Graphics g (image);
    plate (g, s, on ? navy : darkGrey, on ? deepSkyBlue : midGrey);

    const auto linkLength = s * 0.40f, linkHeight = s * 0.20f, thickness = s * 0.06f;
    const auto apart = on ? 0.0f : s * 0.08f;
    const auto centre = Point<float> (s * 0.5f, s * 0.5f);

    for (int i = 0; i < 2; ++i)
    {
        const auto dx = (i == 0 ? -1.0f : 1.0f) * (linkLength * 0.33f + apart);
        Path chain;
        chain.addRoundedRectangle (centre.x + dx - linkLength * 0.5f, centre.y - linkHeight * 0.5f,
                                   linkLength, linkHeight, linkHeight * 0.5f);
        Path outline;
        juce::PathStrokeType (thickness).createStrokedPath (outline, chain);
        outline.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi * 0.25f,
                                                                 centre.x, centre.y));
        g.setColour (on ? (i == 0 ? white : deepSkyBlue) : midGrey);
        g.fillPath (outline);
    }

    if (! on)
        slash (g, s, Colour (0xFFE04040));

    return image;
}

// Two arrows chasing each other round a circle; grey and struck through when off.
juce::Image drawLoop (bool on)
{
    const int size = 2085;
    const auto s = (float) size;
    auto image = blank (size, size);
    juce::Graphics g (image);
    plate (g, s, on ? navy : darkGrey, on ? deepSkyBlue : midGrey);

    const auto c = s * 0.5f, r = s * 0.27f, thickness = s * 0.07f;
    const auto colour = on ? white : midGrey;
    const auto pi = juce::MathConstants<float>::pi;

    for (int i = 0; i < 2; ++i)
    {
        const auto start = (float) i * pi + 0.25f;
        const auto end = start + pi - 0.65f;
        Path arc;
        arc.addCentredArc (c, c, r, r, 0.0f, start, end, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

        // Arrow head at the end of the arc, pointing along the direction of travel.
        const auto tip = Point<float> (c + r * std::sin (end), c - r * std::cos (end));
        const auto along = Point<float> (std::cos (end), std::sin (end));
        const auto outward = Point<float> (std::sin (end), -std::cos (end));
        const auto headLength = thickness * 1.9f, headHalf = thickness * 1.4f;
        Path head;
        head.addTriangle (tip + outward * headHalf, tip - outward * headHalf, tip + along * headLength);
        g.fillPath (head);
    }

    if (! on)
        slash (g, s, Colour (0xFFE04040));

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return false;

    std::printf ("%s %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return true;
}
// The smallest rectangle holding every pixel that is not fully transparent.
juce::Rectangle<int> drawnBounds (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() != 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// Which source pixels make up each target pixel along one axis, and how much of it each covers.
struct Tap
{
    int index;
    float weight;
};

std::vector<std::vector<Tap>> taps (int sourceSize, int targetSize)
{
    const auto scale = (double) sourceSize / targetSize;
    std::vector<std::vector<Tap>> result ((size_t) targetSize);

    for (int t = 0; t < targetSize; ++t)
    {
        const auto begin = t * scale, end = (t + 1) * scale;

        for (auto i = (int) std::floor (begin); i < std::min (sourceSize, (int) std::ceil (end)); ++i)
        {
            const auto overlap = std::min (end, (double) i + 1) - std::max (begin, (double) i);
            if (overlap > 0.0)
                result[(size_t) t].push_back ({ i, (float) (overlap / scale) });
        }
    }

    return result;
}

// Averages the source pixels under each target pixel (premultiplied, so transparent pixels add
// no colour). Shrinking 20 to 120 times, an interpolating resampler would skip most source
// pixels and break up the logo's bands.
juce::Image shrink (const juce::Image& source, int width, int height)
{
    const auto columns = taps (source.getWidth(), width);
    const auto rows = taps (source.getHeight(), height);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);

    // First across, into one float row of four channels per target column for each source row.
    std::vector<float> across ((size_t) (source.getHeight() * width * 4));
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* sum = &across[(size_t) ((y * width + x) * 4)];
            for (const auto& tap : columns[(size_t) x])
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (tap.index, y));
                sum[0] += tap.weight * p->getAlpha();
                sum[1] += tap.weight * p->getRed();
                sum[2] += tap.weight * p->getGreen();
                sum[3] += tap.weight * p->getBlue();
            }
        }

    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto toByte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float sum[4] = {};
            for (const auto& tap : rows[(size_t) y])
                for (int c = 0; c < 4; ++c)
                    sum[c] += tap.weight * across[(size_t) ((tap.index * width + x) * 4 + c)];

            const auto alpha = toByte (sum[0]);
            reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                ->setARGB (alpha, std::min (alpha, toByte (sum[1])), std::min (alpha, toByte (sum[2])),
                           std::min (alpha, toByte (sum[3])));
        }

    return result;
}

// A square icon: the logo's drawn part, aspect kept, a sixteenth of the side free all round.
// The size on each axis has the parity of the side so that the picture sits exactly centred.
juce::Image drawIcon (const juce::Image& logo, int side)
{
    const auto drawn = logo.getClippedImage (drawnBounds (logo));
    const auto room = (double) side * 14.0 / 16.0;
    const auto fit = std::min (room / drawn.getWidth(), room / drawn.getHeight());
    const auto fitted = [side] (double size) { return side - 2 * juce::roundToInt ((side - size) * 0.5); };
    const auto width = fitted (drawn.getWidth() * fit), height = fitted (drawn.getHeight() * fit);

    auto icon = blank (side, side);
    juce::Graphics g (icon);
    g.drawImageAt (shrink (drawn, width, height), (side - width) / 2, (side - height) / 2);
    return icon;
}

int makeIcons (const juce::File& logoFile, const juce::File& folder, const std::vector<int>& sizes)
{
    const auto logo = juce::ImageFileFormat::loadFrom (logoFile).convertedToFormat (juce::Image::ARGB);

    if (! logo.isValid() || drawnBounds (logo).isEmpty())
    {
        std::fprintf (stderr, "cannot read a picture from %s\n", logoFile.getFullPathName().toRawUTF8());
        return 1;
    }

    folder.createDirectory();

    for (const auto side : sizes)
        if (! writePng (drawIcon (logo, side), folder.getChildFile (juce::String (side) + ".png")))
            return 1;

    return 0;
}

// The unmultiplied colour value that the framework's PNG reader, which multiplies by alpha as
// (value * alpha + 127) / 256, turns back into the premultiplied `value`; the nearest one when
// none does (a value equal to an alpha above 127).
juce::uint8 straightFor (juce::uint8 value, juce::uint8 alpha)
{
    if (alpha == 255 || alpha == 0)
        return alpha == 0 ? 0 : value;

    const auto straight = (value * 256 - 127 + alpha - 1) / alpha;
    return (juce::uint8) juce::jlimit (0, 255, straight);
}

// libpng reports a failure by jumping back here.
bool writeRgbaRows (png_structp png, png_infop info, std::FILE* f, int width, int height, png_byte* rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_init_io (png, f);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info (png, info);

    for (int y = 0; y < height; ++y)
        png_write_row (png, rows + y * width * 4);

    png_write_end (png, info);
    return true;
}

// Writes premultiplied pixels so that the program reads back the very same ones. The
// framework's own writer divides by alpha rounding down, and its reader multiplies rounding
// down again: a round trip loses up to two steps on each colour of a half-transparent pixel.
bool writePngReadBackExactly (const juce::Image& image, const juce::File& file)
{
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    std::vector<png_byte> rows ((size_t) (argb.getWidth() * argb.getHeight() * 4));

    for (int y = 0; y < argb.getHeight(); ++y)
        for (int x = 0; x < argb.getWidth(); ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            auto* out = &rows[(size_t) ((y * argb.getWidth() + x) * 4)];
            const auto alpha = p->getAlpha();
            out[0] = straightFor (p->getRed(), alpha);
            out[1] = straightFor (p->getGreen(), alpha);
            out[2] = straightFor (p->getBlue(), alpha);
            out[3] = alpha;
        }

    file.deleteFile();
    auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

    if (f == nullptr)
        return false;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;
    auto written = info != nullptr && writeRgbaRows (png, info, f, argb.getWidth(), argb.getHeight(), rows.data());
    png_destroy_write_struct (&png, info != nullptr ? &info : nullptr);
    written = std::fclose (f) == 0 && written;

    if (written)
        std::printf ("%s %d x %d\n", file.getFullPathName().toRawUTF8(), argb.getWidth(), argb.getHeight());

    return written;
}

int makeCopyForBox (const juce::File& pictureFile, const juce::File& smallFile, int boxWidth, int boxHeight)
{
    const auto picture = juce::ImageFileFormat::loadFrom (pictureFile);

    if (! picture.isValid())
    {
        std::fprintf (stderr, "cannot read a picture from %s\n", pictureFile.getFullPathName().toRawUTF8());
        return 1;
    }

    smallFile.getParentDirectory().createDirectory();
    return writePngReadBackExactly (EmbeddedImage::reducedForBox (picture, boxWidth, boxHeight), smallFile) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (argc >= 5 && std::strcmp (argv[1], "--icons") == 0)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        std::vector<int> sizes;

        for (int i = 4; i < argc; ++i)
        {
            const auto size = juce::String (argv[i]).getIntValue();
            if (size < 16 || size > 1024)
            {
                std::fprintf (stderr, "icon size %s is not between 16 and 1024\n", argv[i]);
                return 2;
            }
            sizes.push_back (size);
        }

        return makeIcons (here.getChildFile (argv[2]), here.getChildFile (argv[3]), sizes);
    }

    if (argc == 6 && std::strcmp (argv[1], "--for-box") == 0)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const auto width = juce::String (argv[4]).getIntValue(), height = juce::String (argv[5]).getIntValue();

        if (width < 1 || height < 1)
        {
            std::fprintf (stderr, "box %s x %s is empty\n", argv[4], argv[5]);
            return 2;
        }

        return makeCopyForBox (here.getChildFile (argv[2]), here.getChildFile (argv[3]), width, height);
    }

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n"
                              "       %s --icons <logo.png> <output folder> <size>...\n"
                              "       %s --for-box <picture.png> <small.png> <box width> <box height>\n",
                      argv[0], argv[0], argv[0]);
        return 2;
    }

    // Sets up and later tears down the framework's shared objects (typeface cache and others).
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (here.getChildFile (argv[1]));
    folder.createDirectory();

    const std::pair<const char*, std::function<juce::Image()>> images[] = {
        { "back.png", drawBack },
        { "rewind.png", drawRewind },
        { "fast_forward.png", drawFastForward },
        { "stop.png", drawStop },
        { "play.png", drawPlay },
        { "logo.png", drawLogo },
        { "link_on.png", [] { return drawLink (true); } },
        { "link_off.png", [] { return drawLink (false); } },
        { "loop_on.png", [] { return drawLoop (true); } },
        { "loop_off.png", [] { return drawLoop (false); } },
    };

    for (const auto& [name, draw] : images)
        if (! writePng (draw(), folder.getChildFile (name)))
            return 1;

    return 0;
}
