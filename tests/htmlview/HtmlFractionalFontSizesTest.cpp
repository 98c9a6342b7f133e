// Lines of text whose font size has a fraction (a heading at 1.5em of 13 px is 19.5 px): spaced
// by that size, as browsers space them, not by the whole pixel the renderer rounds it to.
// Checked on the pixels of the grabbed view.
#include <gtest/gtest.h>

#include "HtmlViewTestSupport.h"
#include "htmlview/HtmlView.h"

using namespace htmlview_testing;

TEST(HtmlFractionalFontSizes, LinesAreSpacedByTheSizeWithItsFraction) {
    struct TCase {
        const char* parent;  // style of the element around
        const char* line;    // style of the line's block
        int height;          // the browser's height of the block, in whole pixels
    };
    const TCase cases[] = {
        {"font-size:13px;line-height:1.45", "font-size:1.5em", 28},  // 28.275
        {"font-size:13px;line-height:1.45", "font-size:150%", 28},
        {"font-size:15px", "font-size:1.3em;line-height:2", 39},
        {"font-size:13px", "font-size:1.5em;line-height:200%", 39},
        {"font-size:16px;line-height:1.45", "font-size:1.5em", 35},  // whole sizes stay as they are
        {"font-size:13px;line-height:1.45", "font-size:20px", 29},
    };
    for (const TCase& c : cases) {
        THtmlView view;
        Configure(view, 400, 200);
        Load(view, std::string("<body style='margin:0;font-family:\"Liberation Sans\"'><div style='") +
                       c.parent + "'><div style='background:#ff0000;color:#ff0000;" + c.line +
                       "'>Heading</div></div></body>");
        const QRect block = ColorBounds(Shot(view), QColor(255, 0, 0), 10);
        EXPECT_EQ(block.height(), c.height) << c.parent << " " << c.line;
    }
}

TEST(HtmlFractionalFontSizes, MarginsInEmAreCountedFromTheSizeWithItsFraction) {
    struct TCase {
        const char* rule;  // for a heading in text of 13 px (body margin 8 px), a block below it
        int top;           // where the browser draws the heading's box
        int below;         // and the block below it, give or take the pixel of fractions
    };
    const TCase cases[] = {
        {"", 16, 61},                         // 0.83em of 19.5 px: 16.185
        {"h2 { font-size: 1.3em }", 14, 53},  // 0.83em of 16.9 px: 14.027
        {"h2 { font-size: 20px }", 17, 62},   // a whole size
    };
    for (const TCase& c : cases) {
        THtmlView view;
        Configure(view, 400, 200);
        Load(view,
             std::string(
                 "<!DOCTYPE html><style>body { font: 13px 'Liberation Sans' } h2 { background: #ff0000; "
                 "line-height: 1.45 } ") +
                 c.rule + "</style><h2>Heading</h2><div style='height:10px;background:#00ff00'></div>");
        const QImage image = Shot(view);
        EXPECT_EQ(ColorBounds(image, QColor(255, 0, 0), 10).top(), c.top) << c.rule;
        EXPECT_NEAR(ColorBounds(image, QColor(0, 255, 0), 10).top(), c.below, 1) << c.rule;
    }
}

TEST(HtmlFractionalFontSizes, TextStandsOnTheBrowsersRowAfterLinesWithAFraction) {
    struct TCase {
        const char* body;     // style of the body, whose lines the paragraphs take
        const char* heading;  // before the paragraphs
        int top;              // the browser's top of the twelfth paragraph's capitals
    };
    const TCase cases[] = {
        {"font-size:13px;line-height:1.45", "", 219},  // 18.84375 a line, the leading split down
        {"font-size:14px;line-height:1.6", "", 260},
        {"font-size:15px;line-height:22px", "", 256},  // whole lines, an odd leading
        {"font-size:16px;line-height:1.3", "", 240},
        {"font-size:16px;line-height:24px", "", 277},
        {"font-size:13px", "", 176},
        {"font-size:13px;line-height:1.45", "<h2 style='margin:0.83em 0'>Heading</h2>",
         272},  // 16.17 margins
    };
    for (const TCase& c : cases) {
        THtmlView view;
        Configure(view, 400, 400);
        std::string html =
            std::string("<!DOCTYPE html><body style=\"margin:8px;font-family:'Liberation Sans';") + c.body +
            "\">" + c.heading;
        for (int row = 1; row < 12; ++row)
            html += "<p style='margin:0'>Row " + std::to_string(row) + " of the list</p>";
        html += "<p style='margin:0;color:#ff0000'>Row 12 HIJK</p></body>";
        Load(view, html);
        EXPECT_EQ(ColorBounds(Shot(view), QColor(255, 0, 0), 100).top(), c.top) << c.body << " " << c.heading;
    }
}
