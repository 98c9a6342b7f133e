/*
 * Custom renderer elements change how litehtml styles, lays out and draws some nodes. Two of them
 * act at style parsing: a word element picks an inline or unbreakable box from its parent's
 * wrapping properties, and a flex candidate rewrites a flex container into table or block styles
 * with !important declarations before the base parse reads them. Pictures, tables and list items
 * act at layout and drawing. Images change their size when the alt text replaces them, and tables
 * lay themselves out a second time with shared column widths. A list item numbers its siblings on
 * first layout and sets the container's marker shift and mirror only around its own draw.
 */
#include "htmlview/HtmlElements.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "htmlview/CellWidths.h"
#include "htmlview/DocumentContainer.h"
#include "htmlview/HtmlCleaner.h"
#include "htmlview/InlineBoxes.h"
#include "htmlview/RightToLeft.h"

namespace {

// Lowercases the text, cuts everything from the first '!' and trims blanks, so " Flex !important"
// gives "flex". A null pointer gives an empty string.
std::string Keyword(const char* text) {
    std::string value = text ? text : "";
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Trailing "!important" and blanks do not change the keyword.
    const size_t bang = value.find('!');
    if (bang != std::string::npos) value.erase(bang);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    return value;
}

// A length of a flex property in pixels (px or a plain number; em counted at 16 pixels).
int Pixels(const std::string& value) {
    // strtod reads the leading number and the rest is the unit, so "12px" gives 12 and "1.5em"
    // gives 24. Text with no number gives 0, and results are clamped to 0..1000, so a negative
    // length becomes 0.
    if (value.empty()) return 0;
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return 0;
    const std::string unit(end);
    const double px = unit == "em" || unit == "rem" ? number * 16 : number;
    return static_cast<int>(std::clamp(px, 0.0, 1000.0));
}

// Access to the renderer's display value of any element, which only derived classes may set.
struct TDisplayAccess : litehtml::html_tag {
    // The member pointer is formed through this derived class, which the protected access rule
    // allows, and it then applies to any html_tag, not just to objects of this type.
    static void Set(litehtml::html_tag* element, litehtml::style_display display) {
        element->*(&TDisplayAccess::m_display) = display;
    }
    static void SetWhiteSpace(litehtml::html_tag* element, litehtml::white_space value) {
        element->*(&TDisplayAccess::m_white_space) = value;
    }
};

// Declarations that win over the element's own style, which the renderer reads later.
std::string Important(const std::string& declarations) {
    // Each non-empty piece between semicolons gets " !important;", so
    // "display:block;margin-top:8px" becomes "display:block !important;margin-top:8px
    // !important;". Empty pieces such as ";;" are dropped.
    std::string result;
    size_t from = 0;
    while (from < declarations.size()) {
        size_t end = declarations.find(';', from);
        if (end == std::string::npos) end = declarations.size();
        if (end > from) result += declarations.substr(from, end - from) + " !important;";
        from = end + 1;
    }
    return result;
}

}  // namespace

void TWordElement::parse_styles(bool is_reparse) {
    // The base parse runs first because it sets the display and white-space that are overwritten
    // below.
    litehtml::html_tag::parse_styles(is_reparse);
    auto parent = this->parent();
    // Properties are read from the parent with inheritance, since the word element itself carries
    // no wrapping style.
    auto value = [&](const char* name) {
        return Keyword(parent ? parent->get_style_property(name, true) : nullptr);
    };
    const std::string wrap = value("overflow-wrap"), legacy = value("word-wrap"),
                      breaking = value("word-break");
    const bool breaks = wrap == "break-word" || wrap == "anywhere" || legacy == "break-word" ||
                        legacy == "anywhere" || breaking == "break-all" || breaking == "break-word";
    // Any of the break values, or a parent white-space other than normal or pre-line, makes the
    // pieces flow inline.
    if (breaks || (parent && parent->get_white_space() != litehtml::white_space_normal &&
                   parent->get_white_space() != litehtml::white_space_pre_line)) {
        // The pieces flow with the text around and break where the line ends.
        TDisplayAccess::Set(this, litehtml::display_inline);
    } else {
        // One box that does not break inside.
        TDisplayAccess::Set(this, litehtml::display_inline_block);
        TDisplayAccess::SetWhiteSpace(this, litehtml::white_space_nowrap);
    }
}

// A declared value of an element: its inline style first (the renderer reads that only when it
// parses the element's styles), then what the style sheets gave it.
std::string Declared(const litehtml::element::ptr& element, const char* name) {
    // The inline style is parsed into a temporary style here because this runs before the
    // element's own parse has read it. Without one, the non-inherited sheet value is used.
    if (const char* inlineStyle = element->get_attr("style")) {
        litehtml::style style;
        style.add(inlineStyle, nullptr, element.get());
        if (const char* value = style.get_property(name)) return Keyword(value);
    }
    return Keyword(element->get_style_property(name, false));
}

void TFlexCandidate::parse_styles(bool is_reparse) {
    // Most blocks are no flex containers: their inline style is read only when it names flex.
    const char* inlineStyle = get_attr("style");
    const char* sheetDisplay = m_style.get_property("display");
    // The strstr test is only a cheap filter: "flex-grow:1" passes it too, and the display check
    // below decides. The converted_ flag stops a reparse from rewriting the children again.
    if (converted_ || ((!inlineStyle || !std::strstr(inlineStyle, "flex")) &&
                       (!sheetDisplay || !std::strstr(sheetDisplay, "flex")))) {
        litehtml::html_tag::parse_styles(is_reparse);
        return;
    }
    // This needs the element to be owned by a shared_ptr.
    auto self = shared_from_this();
    auto property = [&](const char* name) { return Declared(self, name); };
    const std::string display = property("display");
    if (!converted_ && (display == "flex" || display == "inline-flex")) {
        converted_ = true;
        const std::string direction = property("flex-direction");
        const std::string justify = property("justify-content");
        const std::string align = property("align-items");
        std::string gapText = property("column-gap");
        if (gapText.empty()) gapText = property("gap");
        const std::string rowGapText = property("row-gap");
        // The column gap is the first token of column-gap, else of gap. The row gap is row-gap
        // when declared, else that same first token.
        const int gap = Pixels(gapText.substr(0, gapText.find(' ')));
        const int rowGap =
            rowGapText.empty() ? Pixels(gapText.substr(0, gapText.find(' '))) : Pixels(rowGapText);
        // White space between the items is no item.
        std::vector<litehtml::element::ptr> items;
        // Items are collected before the white-space children are removed; the removal loop walks
        // a copy because removeChild changes m_children.
        for (const auto& child : m_children) {
            if (child->is_white_space()) continue;
            items.push_back(child);
        }
        for (const auto& child : std::vector<litehtml::element::ptr>(m_children))
            if (child->is_white_space()) removeChild(child);
        const bool column = direction == "column" || direction == "column-reverse";
        if (column) {
            // In a column the container becomes a block and each tagged item a block. Every item
            // after the first gets the row gap as a top margin.
            add_style(Important(display == "inline-flex" ? "display:inline-block" : "display:block"), "");
            bool first = true;
            for (const auto& item : items) {
                // Children without a tag name, such as text, get no style, and they don't count as
                // the first item.
                if (!item->get_tagName() || !*item->get_tagName()) continue;
                std::string style = "display:block;";
                if (!first && rowGap > 0) style += "margin-top:" + std::to_string(rowGap) + "px;";
                item->add_style(Important(style), "");
                first = false;
            }
        } else {
            std::string style = display == "inline-flex" ? "display:inline-table;" : "display:table;";
            style += "border-collapse:separate;";
            // With a gap of 8 and three items, the children become item, 8px cell, item, 8px cell,
            // item. With one item, or no gap, the children are left as they are.
            if (gap > 0 && items.size() > 1) {
                // The gap: cells of its width between the items.
                for (const auto& child : std::vector<litehtml::element::ptr>(m_children)) removeChild(child);
                for (size_t i = 0; i < items.size(); ++i) {
                    if (i > 0) {
                        auto spacer = std::make_shared<litehtml::html_tag>(get_document());
                        spacer->set_tagName("qv-gap");
                        spacer->add_style(Important("display:table-cell;width:" + std::to_string(gap) +
                                                    "px;padding:0;border:none"),
                                          "");
                        appendChild(spacer);
                    }
                    appendChild(items[i]);
                }
            }
            bool grows = false;
            for (const auto& item : items) {
                const std::string flex = Declared(item, "flex");
                const std::string grow = Declared(item, "flex-grow");
                // An item grows when flex is set and is not "none", "0" or starting with "0 " (for
                // example "1" or "1 1 auto"), or when flex-grow is anything but "0".
                if ((!flex.empty() && flex != "none" && flex != "0" && flex.rfind("0 ", 0) != 0) ||
                    (!grow.empty() && grow != "0"))
                    grows = true;
            }
            // A declared width is kept: width:100% is only added to an unsized container.
            const bool sized = !property("width").empty();
            if (grows || justify == "space-between" || justify == "space-around" ||
                justify == "space-evenly") {
                if (!sized) style += "width:100%;";
            } else if (justify == "center") {
                style += "margin-left:auto;margin-right:auto;";
            } else if (justify == "flex-end" || justify == "end" || justify == "right") {
                style += "margin-left:auto;";
            }
            add_style(Important(style), "");
            // The align-items value maps to vertical-align; stretch and any unknown value become
            // top.
            const char* vertical = align == "center"                         ? "middle"
                                   : (align == "flex-end" || align == "end") ? "bottom"
                                   : align == "baseline"                     ? "baseline"
                                                                             : "top";
            // Spacer cells are not in items, so only real items become styled cells.
            for (size_t i = 0; i < items.size(); ++i) {
                const auto& item = items[i];
                if (!item->get_tagName() || !*item->get_tagName()) continue;
                std::string cell = std::string("display:table-cell;vertical-align:") + vertical + ";";
                // Spare width goes between the items: the first keeps to the start, the last to the end.
                const bool last = i + 1 == items.size();
                // With three items under space-between, the first keeps its alignment, the middle
                // is centred and the last is right-aligned. This applies only when no item grows.
                if (!grows && justify == "space-between" && i > 0)
                    cell += last ? "text-align:right;" : "text-align:center;";
                item->add_style(Important(cell), "");
            }
        }
    }
    // The base parse comes last so that the !important declarations added above win over the
    // element's own style.
    litehtml::html_tag::parse_styles(is_reparse);
}

void TFlexCandidate::draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    const char* shadow = m_style.get_property("box-shadow");
    auto document = get_document();
    if (shadow && document && get_visibility() == litehtml::visibility_visible) {
        // "x y [blur [spread]] colour"; the colour may come first, "inset" shadows are left out.
        std::string text = Keyword(shadow);
        // The search for a comma starts at the first ')' when there is one, so commas inside a
        // colour function before it don't cut the first shadow.
        const size_t comma = text.find(',', text.find(')') == std::string::npos ? 0 : text.find(')'));
        if (comma != std::string::npos) text.erase(comma);
        std::vector<int> lengths;
        std::string color, token;
        int depth = 0;
        // A trailing blank makes the last token flush. Blanks inside parentheses stay in the
        // token, so "2px 4px 6px rgba(0,0,0,.2)" gives lengths 2, 4, 6 and colour
        // "rgba(0,0,0,.2)".
        for (char c : text + " ") {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            if (c == ' ' && depth == 0) {
                if (!token.empty()) {
                    // Pixels clamps at zero, so a leading '-' is removed first and the result
                    // negated: "-3px" gives -3.
                    if (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-' ||
                        token[0] == '.')
                        lengths.push_back(token[0] == '-' ? -Pixels(token.substr(1)) : Pixels(token));
                    else if (token != "inset")
                        color = token;
                    else
                        lengths.clear();
                }
                token.clear();
            } else {
                token += c;
            }
        }
        // At least two offsets are needed, and any "inset" in the text skips drawing.
        if (lengths.size() >= 2 && text.find("inset") == std::string::npos) {
            // m_pos is the content box; shifting it by x and y and growing it by padding and
            // borders gives the border box on the page.
            litehtml::position box = m_pos;
            box.x += x;
            box.y += y;
            box += m_padding;
            box += m_borders;
            // Without a colour, the shadow is black at alpha 128.
            const litehtml::web_color shade =
                color.empty() ? litehtml::web_color(0, 0, 0, 128)
                              : litehtml::web_color::from_string(color.c_str(), document->container());
            const litehtml::border_radiuses radii = m_css_borders.radius.calc_percents(box.width, box.height);
            // The shadow is drawn before the base background, so it lies beneath the box.
            // Containers of any other type draw no shadow.
            if (auto* container = dynamic_cast<THtmlContainer*>(document->container()))
                container->DrawShadow(box, radii, lengths[0], lengths[1], lengths.size() > 2 ? lengths[2] : 0,
                                      lengths.size() > 3 ? lengths[3] : 0, shade);
        }
    }
    litehtml::html_tag::draw_background(hdc, x, y, clip);
}

void TFlexCandidate::get_inline_boxes(litehtml::position::vector& boxes) {
    InlineBoxesInOrder(*this, boxes);
}

TImageElement::TImageElement(const std::shared_ptr<litehtml::document>& doc, THtmlContainer* container)
    : litehtml::el_image(doc), container_(container), quirks_(container->QuirksMode()) {}

bool TImageElement::Missing() {
    const char* src = get_attr("src");
    return container_->PictureMissing(src ? src : "");
}

bool TImageElement::ShowsAltText() {
    const char* alt = get_attr("alt");
    // The alt text shows only when it is non-empty and the picture is missing.
    return alt && *alt && Missing();
}

bool TImageElement::Sized() const {
    // Either a declared width or a declared height counts as sized.
    return !m_css_width.is_predefined() || !m_css_height.is_predefined();
}

bool TImageElement::AltTextInFrame() const {
    return quirks_ && Sized();
}

int TImageElement::render(int x, int y, int max_width, bool second_pass) {
    int result = litehtml::el_image::render(x, y, max_width, second_pass);
    if (ShowsAltText() && !AltTextInFrame()) {
        // As in browsers, the alt text stands in the line like words, after a small picture of a
        // broken picture; in quirks mode a picture with a size keeps it, the text drawn inside.
        litehtml::font_metrics metrics;
        const litehtml::uint_ptr font = get_font(&metrics);
        // With alt text 40 pixels wide, the box becomes 16 + 2 + 40 = 58 pixels wide and at least
        // 16 high. The returned width adds the horizontal margins.
        m_pos.width = kIconSide + 2 + container_->text_width(get_attr("alt"), font);
        m_pos.height = std::max(metrics.height, kIconSide);
        result = m_pos.width + content_margins_left() + content_margins_right();
    }
    return result;
}

int TImageElement::get_base_line() {
    if (!ShowsAltText() || AltTextInFrame()) return litehtml::el_image::get_base_line();
    litehtml::font_metrics metrics;
    get_font(&metrics);
    // The baseline is the font's descent above the bottom margin, so the alt text sits on the
    // line's baseline like the words around it.
    return metrics.descent + content_margins_bottom();
}

int TImageElement::line_height() const {
    // The line height is the box's own height, so the icon and text set the line.
    return height();
}

void TImageElement::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    litehtml::el_image::draw(hdc, x, y, clip);
    // The missing-picture sign is drawn over whatever the base drew.
    if (!Missing()) return;
    const char* alt = get_attr("alt");
    litehtml::position box = m_pos;
    box.x += x;
    box.y += y;
    // With alt text, the frame follows the quirks rule; without it, only a declared size draws a
    // frame.
    const bool framed = alt && *alt ? AltTextInFrame() : Sized();
    container_->DrawMissingPicture(box, alt ? alt : "", get_font(), get_color("color", true), framed);
}

int TTableElement::render(int x, int y, int max_width, bool second_pass) {
    // widened lives for the whole layout below. It is given the grid and whether cell borders are
    // separate.
    const TCellWidths widened(m_grid.get(), m_border_collapse == litehtml::border_collapse_separate);
    const int needed = ShareSpareWidth(x, y, max_width, second_pass);
    // Wider than offered only when its content cannot be narrower, as a block would report.
    return std::min(needed, std::max(max_width, width()));
}

int TTableElement::ShareSpareWidth(int x, int y, int max_width, bool second_pass) {
    int result = litehtml::el_table::render(x, y, max_width, second_pass);
    // The grid must have at least two columns and one row, and max_width must be above 1.
    if (!m_grid || max_width <= 1 || m_grid->cols_count() < 2 || m_grid->rows_count() < 1) return result;
    const int count = m_grid->cols_count();
    // The columns without a width of their own share what the others leave.
    std::vector<int> automatic;
    long long available = 0, widest = 0, narrowest = 0;
    for (int col = 0; col < count; ++col) {
        const litehtml::table_column& column = m_grid->column(col);
        if (!column.css_width.is_predefined()) {
            // A single percentage column leaves the base layout untouched; columns with fixed
            // widths are left out of the sharing.
            if (column.css_width.units() == litehtml::css_units_percentage) return result;
            continue;
        }
        automatic.push_back(col);
        available += column.width;
        widest += column.max_width;
        narrowest += column.min_width;
    }
    if (automatic.size() < 2 || available <= 0) return result;
    std::vector<long long> target(automatic.size());
    for (size_t i = 0; i < automatic.size(); ++i) {
        const litehtml::table_column& column = m_grid->column(automatic[i]);
        // If available is 300 and the widest widths are 100 and 50, the columns get 100 +
        // 150·100/150 = 200 and 50 + 150·50/150 = 100. Below the widest sum, the room above the
        // minimums is shared by the spread between each column's minimum and maximum.
        if (available >= widest && widest > 0)
            target[i] = column.max_width + (available - widest) * column.max_width / widest;
        else if (available >= narrowest && widest > narrowest)
            target[i] = column.min_width + (available - narrowest) * (column.max_width - column.min_width) /
                                               (widest - narrowest);
        else
            return result;
    }
    long long sum = 0;
    for (long long t : target) sum += t;
    // Integer division loses pixels, so the last column takes the remainder and the targets sum to
    // available.
    target.back() += available - sum;
    bool differs = false;
    for (size_t i = 0; i < automatic.size(); ++i)
        differs = differs || std::abs(target[i] - m_grid->column(automatic[i]).width) > 1;
    // Differences of one pixel or less are not worth a second layout.
    if (!differs) return result;
    // Laid out again with these widths, then the columns are automatic again for the next layout.
    for (size_t i = 0; i < automatic.size(); ++i)
        m_grid->column(automatic[i])
            .css_width.set_value(static_cast<float>(target[i]), litehtml::css_units_px);
    result = litehtml::el_table::render(x, y, max_width, second_pass);
    // The widths are reset only after the second render, so the next layout measures the columns
    // afresh.
    for (int col : automatic) m_grid->column(col).css_width.predef(0);
    return result;
}

void TListItem::NumberSiblings() {
    auto parent = this->parent();
    if (!parent) return;
    // Read as a browser does (leading digits, clamped to 32 bits); counted in 64 bits so a list
    // that starts at the largest number cannot overflow.
    const char* start = parent->get_attr("start");
    // strtoll reads the leading digits, and text without digits gives 0. With start="5", the items
    // are numbered 5, 6, 7; children that are not li consume no number.
    long long number = start ? std::clamp(std::strtoll(start, nullptr, 10), static_cast<long long>(INT32_MIN),
                                          static_cast<long long>(INT32_MAX))
                             : 1;
    const size_t count = parent->get_children_count();
    for (size_t i = 0; i < count; ++i) {
        const litehtml::element::ptr child = parent->get_child(static_cast<int>(i));
        const char* tag = child ? child->get_tagName() : nullptr;
        if (!tag || std::strcmp(tag, "li") != 0) continue;
        child->set_attr("list_index", std::to_string(number++).c_str());
        // Marking every sibling means only the first item to render numbers the list.
        if (auto* item = dynamic_cast<TListItem*>(child.get())) item->numbered_ = true;
    }
}

int TListItem::render(int x, int y, int max_width, bool second_pass) {
    if (!numbered_) NumberSiblings();
    numbered_ = true;
    // The shift is cleared on each layout; SetFirstLineShift sets it again once the first line has
    // been placed.
    firstLineShift_ = 0;
    return litehtml::html_tag::render(x, y, max_width, second_pass);
}

void TListItem::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    // The first line's text is centred in the line height; a number, in the font's height. Only
    // the marker is drawn as text by the item itself: its content is drawn by its children.
    container_->SetMarkerShift(std::max(0, (m_line_height - m_font_metrics.height) / 2) + firstLineShift_);
    // The mirror axis is given as twice the box's centre, so a mirrored x is this value minus x.
    container_->SetMarkerMirror(IsRightToLeft(*this), 2 * (x + m_pos.x) + m_pos.width);
    litehtml::html_tag::draw(hdc, x, y, clip);
    // Both settings are cleared after drawing, so elements drawn later keep the container's
    // defaults.
    container_->SetMarkerShift(0);
    container_->SetMarkerMirror(false);
}
