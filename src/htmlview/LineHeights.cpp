#include "htmlview/LineHeights.h"

#include "htmlview/ExactFontSizes.h"
#include "htmlview/HtmlElements.h"
#include "htmlview/HtmlFonts.h"

#include <algorithm>
#include <cmath>

namespace {

// The renderer's computed line height and line boxes, which only derived classes may reach.
struct TLineAccess : litehtml::html_tag {
    static int& LineHeight(litehtml::html_tag& element) { return element.*(&TLineAccess::m_line_height); }
    static bool Normal(litehtml::html_tag& element) { return element.*(&TLineAccess::m_lh_predefined); }
    static const litehtml::box::vector& Boxes(litehtml::html_tag& element) {
        return element.*(&TLineAccess::m_boxes);
    }
};

// Browsers lay out in 64ths of a pixel and cut lengths down to them (18.85 makes 18.84375): over
// 150 lines that is a pixel.
double InLayoutUnits(double length) {
    return std::floor(length * 64 + 0.001) / 64;
}

// A length of the style in pixels with their fraction, computed as the renderer computes it
// before cutting; 0 in units the view does not carry.
double ExactLength(const litehtml::css_length& length, double size) {
    switch (length.units()) {
        case litehtml::css_units_none: return length.val() * size;
        case litehtml::css_units_em: return length.val() * size;
        case litehtml::css_units_percentage: return length.val() * size / 100;
        case litehtml::css_units_px: return length.val();
        default: return 0;
    }
}

// The line height the style asks for; 0 when it is "normal" or in units the view does not carry.
double ExactLineHeight(litehtml::html_tag& element) {
    if (TLineAccess::Normal(element)) return 0;
    const char* value = element.get_style_property("line-height", true, "normal");
    if (!value) return 0;
    litehtml::css_length length;
    length.fromString(value, "normal");
    if (length.is_predefined()) return 0;
    return InLayoutUnits(ExactLength(length, ExactFontSize(element)));
}

// How far the renderer's whole margin (top or bottom) stands from a browser's: margins in em of a
// size with a fraction were rounded before the layout.
double MarginError(litehtml::html_tag& element, const char* property, int used) {
    if (used == 0) return 0;
    const double size = ExactFontSize(element);
    if (std::abs(size - element.get_font_size()) < 0.01) return 0;
    const char* value = element.get_style_property(property, false, nullptr);
    if (!value) return 0;
    litehtml::css_length length;
    length.fromString(value, "auto");
    if (length.is_predefined() || length.units() != litehtml::css_units_em) return 0;
    const double exact = InLayoutUnits(length.val() * size);
    return std::abs(used - exact) < 1 ? used - exact : 0;
}

bool HasLines(litehtml::html_tag& element) {
    const auto& boxes = TLineAccess::Boxes(element);
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const litehtml::box::ptr& box) { return box->get_type() == litehtml::box_line; });
}

// Lines of the block that are exactly its line height: lines of text, not lines a picture or an
// inline block made taller.
int TextLines(litehtml::html_tag& element, int lineHeight) {
    int lines = 0;
    for (const litehtml::box::ptr& box : TLineAccess::Boxes(element))
        if (box->get_type() == litehtml::box_line && box->height() == lineHeight) ++lines;
    return lines;
}

// Walks the blocks in document order with what the renderer's positions stand below a browser's
// (its whole pixels less the browser's fractions) at each block's top. `visit` sees each block
// with lines of a height the style gives and returns by how much its lines add to that.
template <typename TVisit>
void Walk(const litehtml::element::ptr& element, double& carried, TVisit&& visit) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(element.get());
    const bool shown = tag && element->get_display() != litehtml::display_none;
    if (shown) carried += MarginError(*tag, "margin-top", element->margin_top());
    if (shown && !TLineAccess::Boxes(*tag).empty() && HasLines(*tag))
        if (const double exact = ExactLineHeight(*tag); exact > 0) carried += visit(*tag, exact, carried);
    const size_t count = element->get_children_count();
    // The cells of a row stand side by side: each starts from what was carried before the row, and
    // the row carries on as its first cell does, so that the cells of a row make the same choice.
    const bool row = element->get_display() == litehtml::display_table_row;
    const double before = carried;
    double after = carried;
    bool first = true;
    for (size_t i = 0; i < count; ++i)
        if (litehtml::element::ptr child = element->get_child(static_cast<int>(i))) {
            if (row) carried = before;
            Walk(child, carried, visit);
            if (row && first) after = carried;
            first = false;
        }
    if (row) carried = after;
    if (shown) carried += MarginError(*tag, "margin-bottom", element->margin_bottom());
}

// The baseline's distance from the top of a line of a height, as the renderer places it and as a
// browser does for the exact height, with the ascent and descent of the block's font.
struct TBaselines {
    int renderer = 0;
    int browser = 0;
};

TBaselines Baselines(litehtml::html_tag& block, int height, double exact) {
    litehtml::font_metrics metrics;
    const litehtml::uint_ptr handle = block.get_font(&metrics);
    const THtmlFont* font = THtmlFonts::From(handle);
    if (!font) return {};
    // The renderer's descent holds the line gap; a browser splits the leading without it.
    const int descent = std::max(font->metrics.descent(), font->fallbackDescent);
    TBaselines baselines;
    baselines.renderer = height - metrics.descent - (height - metrics.height) / 2;
    baselines.browser = metrics.ascent + static_cast<int>(std::floor((exact - metrics.ascent - descent) / 2));
    return baselines;
}

}  // namespace

bool CarryLineFractions(const litehtml::element::ptr& root) {
    if (!root) return false;
    double carried = 0;
    bool changed = false;
    Walk(root, carried, [&changed](litehtml::html_tag& tag, double exact, double carriedAtTop) -> double {
        int& current = TLineAccess::LineHeight(tag);
        const double below = std::floor(exact + 0.001);
        // A whole height may differ too, when the renderer rounded the font size (19.5 px x 2).
        const bool cut = exact - below > 0.01 || current != static_cast<int>(below);
        const int lines = cut ? TextLines(tag, current) : 0;
        // The renderer may have rounded the font size either way (150% of 13 px makes 19).
        if (lines == 0 || std::abs(current - exact) >= 2) return 0;
        const double shorter = lines * (below - exact);
        const double taller = lines * (below + 1 - exact);
        const bool up = std::abs(carriedAtTop + taller) < std::abs(carriedAtTop + shorter);
        const int chosen = static_cast<int>(below) + (up ? 1 : 0);
        if (chosen != current) {
            current = chosen;
            changed = true;
        }
        return up ? taller : shorter;
    });
    return changed;
}

void PlaceTextRows(const litehtml::element::ptr& root) {
    if (!root) return;
    double carried = 0;
    Walk(root, carried, [](litehtml::html_tag& tag, double exact, double carriedAtTop) -> double {
        const int height = TLineAccess::LineHeight(tag);
        if (std::abs(height - exact) >= 2) return 0;
        // Text in a size the renderer rounded has metrics of the rounded size: left where it is.
        if (std::abs(ExactFontSize(tag) - tag.get_font_size()) > 0.01)
            return TextLines(tag, height) * (height - exact);
        const TBaselines baselines = Baselines(tag, height, exact);
        double carriedAtLine = carriedAtTop;
        double added = 0;
        auto* listItem = dynamic_cast<TListItem*>(&tag);
        bool first = true;
        for (const litehtml::box::ptr& box : TLineAccess::Boxes(tag)) {
            if (box->get_type() != litehtml::box_line || box->height() != height) continue;
            // The browser's line top is the renderer's less what was carried; its text stands on
            // the row nearest to that top and its whole baseline distance.
            const int shift =
                baselines.browser - baselines.renderer + static_cast<int>(std::floor(0.5 - carriedAtLine));
            if (listItem && first) listItem->SetFirstLineShift(shift);
            first = false;
            if (shift != 0) {
                litehtml::elements_vector items;
                box->get_elements(items);
                for (const litehtml::element::ptr& item : items)
                    if (item) item->get_position().y += shift;
            }
            carriedAtLine += height - exact;
            added += height - exact;
        }
        return added;
    });
}
