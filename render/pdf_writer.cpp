// PDF 1.4 written directly: a catalog, the pages with one content stream
// each, and per caption face a TrueType font with its widths and its file.
// A pixel is a unit of the drawing's own user space, flipped so that y runs
// down as in the raster.
#include "render/pdf_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/thread_cache.h"
#include "render/postscript_syntax.h"
#include "render/shapes.h"

namespace kestrova {

namespace {

// A caption font with more than this is not embedded: a label stays small.
constexpr std::uintmax_t MaxEmbeddedFontBytes = 16u << 20;

// Makes a zlib stream, the form that PDF's FlateDecode expects. The buffer starts at zlib's
// worst-case size and is cut to the size compress2 reports. An empty result means failure, since
// even empty input yields some bytes.
std::vector<std::uint8_t> Compressed(const std::uint8_t* bytes, std::size_t count, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(count));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes, static_cast<uLong>(count), level) != Z_OK) return {};
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> Compressed(const std::vector<std::uint8_t>& bytes) {
    return Compressed(bytes.data(), bytes.size());
}

}  // namespace

// A page's operators repeat themselves: zlib's fastest level takes them to
// a tenth, and a sheet of thousands of pages is not held whole as text.
void PdfDocument::Pack(Page& page) {
    // Repeated calls do nothing. If compression fails, Content is kept and Finish writes it
    // uncompressed.
    if (!page.Packed.empty() || page.Content.empty()) return;
    page.Packed =
        Compressed(reinterpret_cast<const std::uint8_t*>(page.Content.data()), page.Content.size(), Z_BEST_SPEED);
    // Swapping with a fresh string gives the memory back, which clear() need not do.
    if (!page.Packed.empty()) std::string().swap(page.Content);
}

// Starting a page closes the one before it: Place writes to the last page only, so the earlier
// text can be compressed now.
void PdfDocument::AddPage(double width, double height) {
    if (!pages_.empty()) Pack(pages_.back());
    pages_.push_back({width, height, {}, {}});
}

namespace {

// Length is the size before compression, which the PDF must state beside the compressed bytes.
// Copies share the bytes through the pointer.
struct PackedFont {
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes;  // null when the file could not be read
    std::size_t Length = 0;
};

// A font file compressed, read once on each thread: every document with a
// caption in that face embeds it.
PackedFont PackedFontFile(const std::string& path) {
    auto& packed = ThreadCache<std::map<std::string, PackedFont>>();
    if (const auto found = packed.find(path); found != packed.end()) return found->second;
    PackedFont font;
    std::error_code error;
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Missing, empty and oversized files all leave Bytes null, which makes the caller fall back to
    // Helvetica.
    if (in && !error && size > 0 && size <= MaxEmbeddedFontBytes) {
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::uint8_t> compressed = Compressed(file);
        if (!compressed.empty()) {
            font.Bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(compressed));
            font.Length = file.size();
        }
    }
    // Failures are stored too, so an unreadable path is not tried again on this thread.
    packed.emplace(path, font);
    return font;
}

}  // namespace

// Finds or builds the PDF font for a caption. fontFaces_ answers quickly by font object, while
// faces_ is keyed by file path, so several font objects of different sizes but the same file share
// one embedded copy. The returned reference and the stored pointers need faces_ to keep its
// elements in place as it grows.
const PdfDocument::Face& PdfDocument::FaceOf(const CaptionShape& caption) {
    if (const auto known = fontFaces_.find(caption.Font.get()); known != fontFaces_.end()) return *known->second.second;
    std::optional<EmbeddedFace> embedded = caption.Font->Embedding();
    PackedFont file;
    // Only the first face of a font file is embedded. If that is not possible, embedded is cleared
    // and the key becomes empty, so all such fonts share a single Helvetica entry.
    if (embedded && embedded->Index == 0) file = PackedFontFile(embedded->Path);
    if (!file.Bytes) embedded.reset();
    const std::string key = embedded ? embedded->Path : std::string();
    auto [found, added] = faces_.try_emplace(key);
    Face& face = found->second;
    // The caption's font pointer is stored along with the face, so that the font stays alive and
    // its address, used as the key, cannot pass to another font.
    fontFaces_.emplace(caption.Font.get(), std::pair{caption.Font, &face});
    if (!added) return face;
    // The new entry is already counted, so faces are numbered 1, 2, 3 in order of first use,
    // without gaps. Finish relies on this.
    face.Resource = static_cast<int>(faces_.size());
    if (!embedded) {
        face.Object = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
        return face;
    }
    // PDF measures glyphs in thousandths of the em: with 2048 units per em, an advance of 1139
    // becomes 556.
    const double unit = 1000.0 / embedded->UnitsPerEm;
    const auto scaled = [unit](int value) { return std::to_string(std::lround(value * unit)); };
    std::string list;
    // Widths[0] belongs to character 32, so a lookup subtracts 32 from the code. The 224 entries
    // must match the FirstChar and LastChar written below.
    for (int code = 32; code < 256; ++code) {
        face.Widths.push_back(static_cast<int>(std::lround(embedded->Advance[static_cast<std::size_t>(code)] * unit)));
        list += (code == 32 ? "" : " ") + std::to_string(face.Widths.back());
    }
    std::string name = PostScriptName(embedded->PostScriptName);
    if (name.empty()) name = "Caption";
    // Object numbers depend on the final number of pages, so FONT_DESCRIPTOR here and FONT_FILE in
    // the descriptor are placeholders that Finish replaces.
    face.Object = "<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /FirstChar 32 /LastChar 255 /Widths [" +
                  list + "] /Encoding /WinAnsiEncoding /FontDescriptor FONT_DESCRIPTOR >>";
    face.Descriptor = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [" +
                      scaled(embedded->Box[0]) + " " + scaled(embedded->Box[1]) + " " + scaled(embedded->Box[2]) + " " +
                      scaled(embedded->Box[3]) + "] /ItalicAngle 0 /Ascent " + scaled(embedded->Ascent) + " /Descent " +
                      scaled(embedded->Descent) + " /CapHeight " + scaled(embedded->CapHeight) +
                      " /StemV 80 /FontFile2 FONT_FILE >>";
    face.FileLength = file.Length;
    face.File = file.Bytes;
    return face;
}

// Draws onto the last page with the drawing's top left corner x points from the left and y points
// from the top. It does nothing without a page or for an empty drawing, and may be called several
// times for one page.
void PdfDocument::Place(const Drawing& drawing, double x, double y, double pointsPerPixel) {
    if (pages_.empty() || drawing.Width <= 0 || drawing.Height <= 0) return;
    Page& page = pages_.back();
    std::string& out = page.Content;
    long long width = 0, height = 0;
    DrawnSize(drawing, width, height);
    // PDF's y runs up from the bottom, hence the negative scale and page.Height - y. On a page 800
    // high with y 100 and 0.75 points per pixel, row 40 lies at 700 - 30 = 670. The q saves the
    // state that the last Q restores.
    out += "q " + PostScriptNumber(pointsPerPixel) + " 0 0 " + PostScriptNumber(-pointsPerPixel) + " " +
           PostScriptNumber(x) + " " + PostScriptNumber(page.Height - y) + " cm\n";
    if (drawing.Turned()) {
        // The corners the turn does not reach are white.
        const PictureTurn turn = TurnOf(drawing);
        // Each cm acts on coordinates before those already in force, so a point is first moved by
        // half a pixel, then turned, then shifted by the offset.
        out += PostScriptRgb(White) + " rg " + PostScriptRect(0, 0, width, height) + " re f\n1 0 0 1 " + turn.OffsetX +
               " " + turn.OffsetY + " cm " + turn.Cos + " " + turn.Sin + " " + turn.MinusSin + " " + turn.Cos +
               " 0 0 cm 1 0 0 1 0.5 0.5 cm\n";
    }
    out += PostScriptRgb(drawing.Back) + " rg " + PostScriptRect(0, 0, drawing.Width, drawing.Height) + " re f\n";
    std::optional<Colour> fill;
    for (const ShapeRect& rect : Rectangles(drawing)) {
        if (fill != rect.fill) {
            out += PostScriptRgb(rect.fill) + " rg\n";
            fill = rect.fill;
        }
        out += PostScriptRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) + " re f\n";
    }
    ShapeRect clip{};
    for (const CaptionShape* line : CaptionsOf(drawing)) {
        if (!CaptionClip(drawing, *line, clip)) continue;
        // The text in its face, stretched to the width the raster gives it
        // and clipped as the raster clips it.
        const CaptionShape& caption = *line;
        const CaptionPlacement& at = caption.Placement;
        const Face& face = FaceOf(caption);
        const std::string font = "/F" + std::to_string(face.Resource);
        const double size = caption.Font->EmHeight();
        constexpr int AverageWidth = 556;  // Helvetica's, where no widths are known
        // The width the text would have unstretched. Characters below 32 have no entry in Widths
        // and count with the average.
        double natural = 0;
        for (const char c : caption.Text) {
            const auto byte = static_cast<unsigned char>(c);
            natural += (!face.Widths.empty() && byte >= 32 ? face.Widths[byte - 32] : AverageWidth) * size / 1000.0;
        }
        // Tz takes a percentage. Two characters of 556 at size 20 are 22.24 wide; for a raster
        // width of 25 the stretch is about 112.4. A natural width of zero, as for empty text, must
        // not be divided by.
        const double stretch = natural > 0 ? 100.0 * static_cast<double>(at.width) / natural : 100.0;
        // "re W n" makes the rectangle a clip without painting it. The text matrix flips y back so
        // that the glyphs stand upright, and puts the origin on the baseline. Q ends the clip
        // before the next caption.
        out += "q " + PostScriptRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top) +
               " re W n BT " + font + " " + PostScriptNumber(size) + " Tf " + PostScriptNumber(stretch) + " Tz " +
               PostScriptRgb(caption.Fill) + " rg 1 0 0 -1 " + std::to_string(at.left) + " " +
               std::to_string(at.baseline) + " Tm " + PostScriptString(caption.Text) + " Tj ET Q\n";
    }
    out += "Q\n";
}

// Writes the objects in one pass, noting where each starts, and ends with the table of those
// positions. Numbers are settled beforehand because pages refer to fonts that come later in the
// file.
std::vector<std::uint8_t> PdfDocument::Finish() {
    std::vector<std::uint8_t> pdf;
    std::vector<std::size_t> offsets;  // of objects 1, 2, ...
    const auto append = [&pdf](std::string_view text) { pdf.insert(pdf.end(), text.begin(), text.end()); };
    // Must run just before an object's first byte, as the position recorded here goes into the
    // cross-reference table.
    const auto begin = [&](std::size_t number) {
        if (offsets.size() < number) offsets.resize(number);
        offsets[number - 1] = pdf.size();
        append(std::to_string(number) + " 0 obj\n");
    };
    const auto stream = [&](std::size_t number, const std::string& dictionary, const std::uint8_t* data,
                            std::size_t size) {
        begin(number);
        append("<< " + dictionary + "/Length " + std::to_string(size) + " >>\nstream\n");
        pdf.insert(pdf.end(), data, data + size);
        append("\nendstream\nendobj\n");
    };
    // AddPage packs a page only when another follows, so the last one is still text here.
    if (!pages_.empty()) Pack(pages_.back());
    // The comment of bytes above 127 tells transfer programs that the file is binary.
    append("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    // Numbers: the catalog, the page tree, each page and its content, then
    // each face's font, descriptor and file.
    const std::size_t pageCount = pages_.size();
    // With two pages, the pages are objects 3 and 5, their contents 4 and 6, and the fonts start
    // at 7.
    std::size_t next = 3 + 2 * pageCount;
    // faces_ is not in order of first use, so the faces are sorted by resource number; numbers
    // without gaps fill every slot.
    std::vector<const Face*> byResource(faces_.size());
    for (const auto& [key, face] : faces_) byResource[static_cast<std::size_t>(face.Resource - 1)] = &face;
    std::string fonts;
    std::vector<std::size_t> fontNumbers;
    for (const Face* face : byResource) {
        fontNumbers.push_back(next);
        fonts += "/F" + std::to_string(face->Resource) + " " + std::to_string(next) + " 0 R ";
        // An embedded face takes three objects: font, descriptor and file. Helvetica takes one.
        // The writing loop below must use up the same numbers.
        next += face->Descriptor.empty() ? 1 : 3;
    }
    // All pages list the same fonts, whether they use them or not, so no record per page is
    // needed.
    const std::string resources = fonts.empty() ? "<< >>" : "<< /Font << " + fonts + ">> >>";

    begin(1);
    append("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin(2);
    std::string kids;
    for (std::size_t p = 0; p < pageCount; ++p) kids += std::to_string(3 + 2 * p) + " 0 R ";
    append("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>\nendobj\n");
    for (std::size_t p = 0; p < pageCount; ++p) {
        const Page& page = pages_[p];
        begin(3 + 2 * p);
        append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + PostScriptNumber(page.Width) + " " +
               PostScriptNumber(page.Height) + "] /Resources " + resources + " /Contents " + std::to_string(4 + 2 * p) +
               " 0 R >>\nendobj\n");
        // Reached for a page without content, which gets a stream of length 0, and for one that
        // could not be compressed.
        if (page.Packed.empty()) {
            stream(4 + 2 * p, "", reinterpret_cast<const std::uint8_t*>(page.Content.data()), page.Content.size());
        } else {
            stream(4 + 2 * p, "/Filter /FlateDecode ", page.Packed.data(), page.Packed.size());
        }
    }
    for (std::size_t f = 0; f < byResource.size(); ++f) {
        const Face& face = *byResource[f];
        const std::size_t number = fontNumbers[f];
        std::string object = face.Object;
        if (!face.Descriptor.empty()) {
            // The 15 and the 9 further down are the lengths of the placeholder words and must
            // change with them.
            object.replace(object.find("FONT_DESCRIPTOR"), 15, std::to_string(number + 1) + " 0 R");
        }
        begin(number);
        append(object + "\nendobj\n");
        if (face.Descriptor.empty()) continue;
        std::string descriptor = face.Descriptor;
        descriptor.replace(descriptor.find("FONT_FILE"), 9, std::to_string(number + 2) + " 0 R");
        begin(number + 1);
        append(descriptor + "\nendobj\n");
        // Length1 gives the font's size once decompressed, whereas Length, added by stream, counts
        // the compressed bytes.
        stream(number + 2, "/Filter /FlateDecode /Length1 " + std::to_string(face.FileLength) + " ", face.File->data(),
               face.File->size());
    }

    const std::size_t xref = pdf.size();
    // Object 0 is the head of the free list that the format requires, which is why the counts are
    // one more than the objects written.
    append("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (const std::size_t offset : offsets) {
        char entry[24];
        // An entry must be exactly 20 bytes, including the space before the line feed, because
        // readers find entries by multiplication.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        append(entry);
    }
    append("trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n");
    pages_.clear();
    return pdf;
}

// Makes a document of one page that fits the drawing, turned extent included. The bytes reach out
// only when the document is finished, after whatever it already holds.
bool EncodePdf(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch) {
    if (drawing.Width <= 0 || drawing.Height <= 0) return false;
    const double pointsPerPixel = PointsPerInch / (dotsPerInch == 0 ? DefaultVectorDotsPerInch : dotsPerInch);
    long long width = 0, height = 0;
    DrawnSize(drawing, width, height);
    PdfDocument document;
    // A twentieth of a pixel short, so that a renderer that rounds the
    // page's pixels up from its arithmetic still gets the raster's.
    document.AddPage((static_cast<double>(width) - 0.05) * pointsPerPixel,
                     (static_cast<double>(height) - 0.05) * pointsPerPixel);
    // Placed from the top left, so the missing twentieth falls at the right and bottom edges: 200
    // pixels at 0.75 points give a page of 149.9625 rather than 150.
    document.Place(drawing, 0, 0, pointsPerPixel);
    const std::vector<std::uint8_t> bytes = document.Finish();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace kestrova
