// Drawings as PDF: pages of the drawings' rectangles and captions, each
// caption's TrueType face embedded once, so that the text stays text in
// the face it was measured in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/renderer.h"

namespace kestrova {

class PdfDocument {
public:
    // Starts a page of width by height points.
    void AddPage(double width, double height);

    // Draws the drawing on the current page, its top-left corner x and y
    // points from the page's top-left, each pixel pointsPerPixel across.
    void Place(const Drawing& drawing, double x, double y, double pointsPerPixel);

    // The whole document; the pages are gone after it.
    std::vector<std::uint8_t> Finish();

private:
    struct Page {
        double Width;
        double Height;
        std::string Content;
        std::vector<std::uint8_t> Packed;  // the content compressed, once the page is done
    };
    void Pack(Page& page);
    struct Face {
        int Resource;        // /F<Resource>
        std::string Object;  // the font dictionary's body, with FONT_DESCRIPTOR standing for its reference
        std::string Descriptor;
        std::shared_ptr<const std::vector<std::uint8_t>> File;  // compressed
        std::size_t FileLength = 0;
        std::vector<int> Widths;  // of characters 32 to 255 in thousandths of the em; empty for Helvetica
    };
    // The caption's face, embedded on first use.
    const Face& FaceOf(const CaptionShape& caption);

    std::vector<Page> pages_;
    std::map<std::string, Face> faces_;  // by file, or "" for the standard Helvetica
    // The face each font came to, its font held so that the address stays its own.
    std::map<const CaptionFont*, std::pair<std::shared_ptr<const CaptionFont>, const Face*>> fontFaces_;
};

// The drawing as a one-page PDF at its size in pixels at dotsPerInch (96
// when 0). False when the drawing is empty.
bool EncodePdf(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch = 0);

}  // namespace kestrova
