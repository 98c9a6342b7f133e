// Words placed along their line by their widths with fractions, as browsers place them, not by the
// whole pixels the renderer adds up. Checked on the pixels of the grabbed view against the places
// headless Chromium gave the same documents.
#include <gtest/gtest.h>

#include "HtmlViewTestSupport.h"
#include "htmlview/HtmlView.h"

using namespace htmlview_testing;

TEST(HtmlWordPositions, TheLastWordOfALongLineStandsWhereTheBrowsersDoes) {
    struct TCase {
        const char* align;
        int left;  // of the last word in the browser
    };
    // 75 spaces of 3.61 pixels: the renderer's whole pixels put the last word 29 pixels too far.
    const TCase cases[] = {{"left", 605}, {"center", 635}, {"right", 665}};
    std::string words;
    for (int i = 0; i < 25; ++i) words += "il to ";
    for (const TCase& c : cases) {
        THtmlView view;
        Configure(view, 700, 200);
        Load(view, std::string("<!DOCTYPE html><body style=\"margin:8px;font:13px 'Liberation Sans'\"><p "
                               "style='text-align:") +
                       c.align + "'>" + words + "<span style='color:#ff0000'>HIJK</span></p></body>");
        EXPECT_NEAR(ColorBounds(Shot(view), QColor(255, 0, 0), 100).left(), c.left, 1) << c.align;
    }
}
