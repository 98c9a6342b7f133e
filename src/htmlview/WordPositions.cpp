#include "htmlview/WordPositions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "htmlview/HtmlFonts.h"
#include "htmlview/RightToLeft.h"

#include <el_text.h>

namespace {

constexpr double kRoundFrom = 0.75;

struct TWordAccess : litehtml::el_text {
    static const std::string& Text(litehtml::el_text& text) {
        return text.*(&TWordAccess::m_use_transformed) ? text.*(&TWordAccess::m_transformed_text)
                                                       : text.*(&TWordAccess::m_text);
    }
};

struct TLineEdge : litehtml::box {
    static int Right(const litehtml::box& line) { return line.*(&TLineEdge::m_box_right); }
};

struct TLinesAccess : litehtml::html_tag {
    static const litehtml::box::vector& Boxes(const litehtml::html_tag& tag) {
        return tag.*(&TLinesAccess::m_boxes);
    }
};

// The left edge of an item in its block: items inside inline elements are placed relative to them.
int LeftInBlock(const litehtml::element::ptr& item, const litehtml::element* block) {
    int left = item->left();
    for (auto parent = item->parent(); parent && parent.get() != block; parent = parent->parent())
        left += parent->get_position().x;
    return left;
}

// Which part of a line stays where the renderer put it: 0 its start, 1 its end, 0.5 its middle.
double Anchor(const litehtml::element& block) {
    const char* align = block.get_style_property("text-align", true, "left");
    if (!align) return 0;
    if (std::strcmp(align, "right") == 0 || std::strcmp(align, "end") == 0) return 1;
    if (std::strcmp(align, "center") == 0) return 0.5;
    return 0;
}

struct TItem {
    litehtml::element::ptr element;
    int left = 0, width = 0;  // in the block, margins included
    double exact = 0;         // the width with its fraction
};

void PlaceLine(const litehtml::element& block, litehtml::box& line, double anchor, THtmlFonts& fonts) {
    litehtml::elements_vector elements;
    line.get_elements(elements);
    std::vector<TItem> items;
    items.reserve(elements.size());
    bool fractions = false;
    for (const litehtml::element::ptr& element : elements) {
        if (!element || element->skip()) continue;
        TItem item{element, LeftInBlock(element, &block), element->right() - element->left(), 0};
        item.exact = item.width;
        if (auto* text = dynamic_cast<litehtml::el_text*>(element.get())) {
            const std::string& word = TWordAccess::Text(*text);
            const double exact = fonts.ExactTextWidth(word.c_str(), element->get_font());
            // Only what the renderer measured as that word; anything else keeps its width.
            if (std::lround(exact) == element->width()) {
                item.exact = exact;
                fractions = true;
            }
        }
        items.push_back(std::move(item));
    }
    if (!fractions || items.size() < 2) return;
    // Where each item starts with the fractions; the room between items stays as laid out.
    std::vector<double> starts(items.size());
    starts[0] = items[0].left;
    for (size_t i = 1; i < items.size(); ++i) {
        const int room = items[i].left - (items[i - 1].left + items[i - 1].width);
        starts[i] = starts[i - 1] + items[i - 1].exact + room;
    }
    const double longer = starts.back() + items.back().exact - (items.back().left + items.back().width);
    const double moved = -longer * anchor;
    // The renderer broke the lines by its whole widths: a line that the fractions make longer
    // than its box stays as laid out.
    if (starts.back() + items.back().exact + moved > TLineEdge::Right(line) + 0.5) return;
    for (size_t i = 0; i < items.size(); ++i) {
        // Each word starts on a whole pixel; against the browser's pictures, rounding from a
        // quarter pixel below the half matched most glyphs (words drawn by Qt from that pixel).
        const int shift = static_cast<int>(std::floor(starts[i] + moved + kRoundFrom)) - items[i].left;
        if (shift != 0) items[i].element->get_position().x += shift;
    }
}

}  // namespace

void PlaceWordsExactly(const litehtml::element::ptr& root, THtmlFonts& fonts) {
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty()) {
        litehtml::element::ptr element = std::move(pending.back());
        pending.pop_back();
        if (!element || element->get_display() == litehtml::display_none) continue;
        auto* block = dynamic_cast<litehtml::html_tag*>(element.get());
        if (!block) continue;
        // Lines right to left are ordered and placed by the bidirectional pass.
        if (!IsRightToLeft(*block)) {
            double anchor = -1;
            for (const litehtml::box::ptr& box : TLinesAccess::Boxes(*block)) {
                if (box->get_type() != litehtml::box_line) continue;
                if (anchor < 0) anchor = Anchor(*block);
                PlaceLine(*block, *box, anchor, fonts);
            }
        }
        for (int i = static_cast<int>(element->get_children_count()); i-- > 0;)
            if (auto child = element->get_child(i)) pending.push_back(std::move(child));
    }
}
