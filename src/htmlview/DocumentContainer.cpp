/*
 * Answers litehtml's callbacks for building, laying out and painting a page, and draws through a
 * QPainter. Fonts and word splitting go to THtmlFonts. Picture addresses are resolved to cache
 * keys and handed to TPictureCache. Style sheets are fetched in the background by
 * TResourceFetcher, and OnStyleSheetArrived asks the owner to build the document again. Calls run
 * in a set order: BeginBuild before each build, then BeginPaint before any drawing, because every
 * draw callback does nothing while painter_ is null. EndPaint unwinds clips that litehtml left
 * pushed.
 */
#include "htmlview/DocumentContainer.h"

#include <el_anchor.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "base/Text.h"
#include "base/WideText.h"
#include "htmlview/EmojiText.h"
#include "htmlview/FontVariants.h"
#include "htmlview/HintedElements.h"
#include "htmlview/HtmlCleaner.h"
#include "htmlview/HtmlElements.h"
#include "htmlview/HtmlFonts.h"
#include "htmlview/HtmlForms.h"
#include "htmlview/HtmlPainter.h"
#include "htmlview/HtmlSelection.h"
#include "htmlview/InlineBoxes.h"
#include "htmlview/PictureCache.h"
#include "htmlview/ResourceFetcher.h"
#include "htmlview/StyleFixes.h"
#include "htmlview/WordPositions.h"

namespace {

// A link whose target the user has visited: styled by :visited instead of :link.
class TVisitedAnchor : public litehtml::el_anchor {
public:
    using litehtml::el_anchor::el_anchor;
    // The "visited" pseudo class must be in place before selectors are matched. html_tag's version
    // is then called directly rather than el_anchor's.
    void apply_stylesheet(const litehtml::css& stylesheet) override {
        m_pseudo_classes.push_back("visited");
        litehtml::html_tag::apply_stylesheet(stylesheet);
    }
};

}  // namespace

// Only references are kept, so the fonts, cache, forms, selection and fetcher must outlive the
// container.
THtmlContainer::THtmlContainer(THtmlFonts& fonts, TPictureCache& pictures, THtmlForms& forms,
                               THtmlSelection& selection, TResourceFetcher& fetcher)
    : fonts_(fonts), pictures_(pictures), forms_(forms), selection_(selection), fetcher_(fetcher) {}

void THtmlContainer::SetDefaultFont(const QString& name, int pixelSize) {
    fontName_ = name.toStdString();
    // Out-of-range sizes are pulled into the fonts' supported range, so get_default_font_size
    // never reports an impossible size.
    fontSize_ = std::clamp(pixelSize, THtmlFonts::kMinPixelSize, THtmlFonts::kMaxPixelSize);
}

void THtmlContainer::SetBaseAddress(const QString& address) {
    if (address == base_) return;
    base_ = address;
    // Cached keys were resolved against the old base, so every one of them is stale once the base
    // changes.
    keys_.clear();
}

void THtmlContainer::SetSelectionColors(const QColor& background, const QColor& text) {
    selectionBackground_ = background;
    selectionText_ = text;
}

// The painter is borrowed until EndPaint. Clip depth and the picture record start fresh for each
// paint.
void THtmlContainer::BeginPaint(QPainter* painter, QPoint origin, const QRect& canvas) {
    painter_ = painter;
    origin_ = origin;
    canvas_ = canvas;
    clipDepth_ = 0;
    drawnPictures_.clear();
}

void THtmlContainer::EndPaint() {
    // Pops every clip that set_clip pushed without a matching del_clip, so the painter's clip
    // state is balanced before it is handed back.
    while (clipDepth_ > 0) {
        htmlpaint::PopClip(*painter_);
        --clipDepth_;
    }
    painter_ = nullptr;
}

QString THtmlContainer::PictureKey(const std::string& src, const std::string& base) {
    // The lookup id is src, a NUL byte, then base. The NUL keeps "ab"+"c" and "a"+"bc" apart.
    QByteArray id(src.data(), static_cast<qsizetype>(src.size()));
    id.append('\0').append(base.data(), static_cast<qsizetype>(base.size()));
    auto found = keys_.constFind(id);
    if (found != keys_.constEnd()) return *found;
    QString baseAddress = base_;
    // A page-given base is itself resolved against base_ first. If that fails, the view's base is
    // used instead.
    if (!base.empty()) {
        const QString resolvedBase = TPictureCache::Resolve(QString::fromStdString(base), base_);
        if (!resolvedBase.isEmpty()) baseAddress = resolvedBase;
    }
    QString key = TPictureCache::Resolve(QString::fromUtf8(src.data(), static_cast<qsizetype>(src.size())),
                                         baseAddress);
    // The memo is dropped whole once it passes 4096 entries, which bounds memory on pages with
    // many picture addresses.
    if (keys_.size() > 4096) keys_.clear();
    keys_.insert(id, key);
    return key;
}

litehtml::uint_ptr THtmlContainer::create_font(const char* faceName, int size, int weight,
                                               litehtml::font_style italic, unsigned int decoration,
                                               litehtml::font_metrics* fm) {
    return fonts_.Create(faceName, size, weight, italic, decoration, fm);
}

void THtmlContainer::delete_font(litehtml::uint_ptr hFont) {
    fonts_.Delete(hFont);
}

int THtmlContainer::text_width(const char* text, litehtml::uint_ptr hFont) {
    return fonts_.TextWidth(text, hFont);
}

// The first parameter is the device handle, which is unused because all drawing goes through
// painter_.
void THtmlContainer::draw_text(litehtml::uint_ptr, const char* text, litehtml::uint_ptr hFont,
                               litehtml::web_color color, const litehtml::position& given) {
    THtmlFont* font = THtmlFonts::From(hFont);
    if (!painter_ || !font || !text) return;
    litehtml::position pos = given;
    QString word = FromUtf8(text);
    // With markerAxis_ = left + right = 0 + 400, a marker at x 10 and width 20 lands at 400 - 10 -
    // 20 = 370. Its trailing dot moves to the front, so "12." is drawn as ".12".
    if (markerMirrored_) {
        // A list number on the right of its item, read from the right.
        pos.x = markerAxis_ - given.x - given.width;
        if (word.endsWith(QLatin1Char('.'))) word = QLatin1Char('.') + word.chopped(1);
    }
    painter_->setFont(font->font);
    const QPointF baseline(pos.x, pos.y + markerShift_ + font->Ascent());
    int from = 0, to = 0;
    // RangeAt takes the word's position in document coordinates, hence the subtraction of origin_.
    // It fills from and to with the selected character range of this word.
    if (selection_.RangeAt(htmlpaint::Coordinate(static_cast<long long>(pos.x) - origin_.x()),
                           htmlpaint::Coordinate(static_cast<long long>(pos.y) - origin_.y()), from, to)) {
        // The edges come from emoji-aware widths of the word's prefixes, so they match where
        // emojitext::Draw places each character.
        const int left = pos.x + emojitext::Width(*font, word.left(from));
        const int right = pos.x + emojitext::Width(*font, word.left(to));
        // At least one pixel wide and at least a full font line tall, so an empty or short
        // selection still shows.
        const QRect marked(left, pos.y, std::max(1, right - left),
                           std::max(pos.height, font->metrics.height()));
        painter_->fillRect(marked, selectionBackground_);
        // The word is drawn twice: once clipped to the marked part in the selection colour, once
        // clipped to everything else in its own colour. Each pass is bracketed by save and restore
        // so the clips do not compound.
        painter_->save();
        painter_->setClipRect(marked, Qt::IntersectClip);
        painter_->setPen(selectionText_);
        emojitext::Draw(*painter_, *font, baseline, word);
        painter_->restore();
        painter_->save();
        // The rest region is grown a few pixels on each side beyond the word box so glyph
        // overhangs outside the box are not cut off.
        QRegion rest(QRect(pos.x - 2, pos.y - 4, std::max(pos.width, right - pos.x) + 8, pos.height + 8));
        painter_->setClipRegion(rest.subtracted(QRegion(marked)), Qt::IntersectClip);
        painter_->setPen(htmlpaint::ToColor(color));
        emojitext::Draw(*painter_, *font, baseline, word);
        painter_->restore();
        return;
    }
    painter_->setPen(htmlpaint::ToColor(color));
    // Only whitespace words with a decoration take this path. The rectangle is one pixel wider
    // than the box so the underline reaches its right edge.
    if (font->decoration && word.trimmed().isEmpty()) {
        // Qt leaves trailing spaces undecorated unless asked: an underlined link is one line.
        painter_->drawText(QRectF(pos.x, pos.y, std::max(pos.width, 1) + 1, font->metrics.height()),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextIncludeTrailingSpaces,
                           word);
        return;
    }
    emojitext::Draw(*painter_, *font, baseline, word);
}

// The +36 is half of 72, which rounds to nearest: 12pt gives (1152+36)/72 = 16px and 11pt gives
// 1092/72 = 15px. The long long and the clamp keep huge values from overflowing int.
int THtmlContainer::pt_to_px(int pt) const {
    // The view works at 96 dots per inch, the desktop's logical resolution.
    return static_cast<int>(
        std::clamp<long long>((static_cast<long long>(pt) * 96 + 36) / 72, -100000, 100000));
}

void THtmlContainer::draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) {
    if (!painter_) return;
    QPixmap picture;
    if (!marker.image.empty() && viewImages_)
        picture = pictures_.Frame(PictureKey(marker.image, marker.baseurl ? marker.baseurl : ""));
    litehtml::list_marker placed = marker;
    // Mirrored the same way as list numbers in draw_text, about the item's axis.
    if (markerMirrored_) placed.pos.x = markerAxis_ - marker.pos.x - marker.pos.width;
    htmlpaint::DrawListMarker(*painter_, placed, picture, THtmlFonts::From(marker.font), markerMirrored_);
}

void THtmlContainer::ApplyFontVariants(const litehtml::element::ptr& root) {
    ::ApplyFontVariants(root, fonts_);
}

void THtmlContainer::PlaceWordsExactly(const litehtml::element::ptr& root) {
    ::PlaceWordsExactly(root, fonts_);
}

// Loading is skipped with pictures off, so get_image_size later reports zero and PictureMissing
// reports true.
void THtmlContainer::load_image(const char* src, const char* baseurl, bool) {
    if (!viewImages_ || !src) return;
    const QString key = PictureKey(src, baseurl ? baseurl : "");
    if (key.isEmpty()) return;
    pictures_.Load(key);
    // Each key is recorded once per build, and at most 4096 are recorded. The list is cleared by
    // BeginBuild.
    if (builtPictures_.size() < 4096 &&
        std::find(builtPictures_.begin(), builtPictures_.end(), key) == builtPictures_.end())
        builtPictures_.push_back(key);
}

void THtmlContainer::get_image_size(const char* src, const char* baseurl, litehtml::size& sz) {
    // Zero is the answer for pictures off, unresolvable addresses and pictures whose size is not
    // yet known.
    sz.width = sz.height = 0;
    if (!viewImages_ || !src) return;
    const QString key = PictureKey(src, baseurl ? baseurl : "");
    if (key.isEmpty()) return;
    const QSize size = pictures_.Size(key);
    if (size.isValid()) {
        sz.width = size.width();
        sz.height = size.height();
    } else if (pictures_.State(key) == TPictureCache::TState::Loading) {
        sizeWaits_.insert(key);
    }
}

void THtmlContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
    if (!painter_) return;
    QPixmap picture;
    if (!bg.image.empty() && viewImages_) {
        const QString key = PictureKey(bg.image, bg.baseurl);
        picture = pictures_.Frame(key);
        // Only pictures that actually had a frame to draw are recorded. The clip box is shifted by
        // -origin_ into document coordinates.
        if (!picture.isNull()) {
            const QRect clip = htmlpaint::ToRect(bg.clip_box);
            drawnPictures_[key].push_back(clip.translated(-origin_));
        }
    }
    htmlpaint::DrawBackground(*painter_, bg, picture, canvas_);
}

void THtmlContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                  const litehtml::position& draw_pos, bool) {
    if (painter_) htmlpaint::DrawBorders(*painter_, borders, draw_pos);
}

void THtmlContainer::transform_text(std::string& text, litehtml::text_transform tt) {
    QString value = QString::fromStdString(text);
    switch (tt) {
        case litehtml::text_transform_uppercase: value = value.toUpper(); break;
        case litehtml::text_transform_lowercase: value = value.toLower(); break;
        case litehtml::text_transform_capitalize:
            // Capitalize raises only the first character of the string litehtml passes, and leaves
            // the rest unchanged.
            if (!value.isEmpty()) value[0] = value[0].toUpper();
            break;
        // Other transforms leave text untouched and skip the round trip through QString.
        default: return;
    }
    text = value.toStdString();
}

void THtmlContainer::import_css(std::string& text, const std::string& url, std::string& baseurl) {
    QString base = base_;
    // A sheet linked from the document itself starts at depth 1. One imported by a known sheet is
    // one deeper, so with kMaxImportDepth 3 the chain document→A→B→C is allowed and D is refused.
    int depth = 1;
    auto parent = sheets_.find(baseurl);
    if (!baseurl.empty()) {
        const QString resolved = TPictureCache::Resolve(QString::fromStdString(baseurl), base_);
        if (!resolved.isEmpty()) base = resolved;
        if (parent != sheets_.end()) depth = parent->second.depth + 1;
    }
    const QString address = TPictureCache::Resolve(QString::fromStdString(url), base);
    // data: addresses are never fetched here, and neither is anything that does not resolve.
    if (address.isEmpty() || address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return;
    const std::string key = address.toStdString();
    auto found = sheets_.find(key);
    if (found != sheets_.end()) {
        // The renderer parses what it gets at once, imports included: each sheet is given once
        // per build, which ends any import loop.
        if (found->second.state == TStyleSheet::TState::Loading) sheetsPending_ = true;
        // sheetsGiven_.insert succeeds only the first time this build, so a second import of the
        // same sheet gets empty text. baseurl becomes the sheet's own address so its nested
        // imports resolve against it.
        if (found->second.state == TStyleSheet::TState::Ready && sheetsGiven_.insert(key).second) {
            text = found->second.text;
            baseurl = key;
        }
        // A Failed entry falls through here without text, so a failed sheet is not fetched again.
        return;
    }
    // Refused sheets get no entry, so a later build may try them again once other limits allow.
    if (depth > kMaxImportDepth || static_cast<int>(sheets_.size()) >= kMaxStyleSheets) return;
    TStyleSheet sheet;
    sheet.depth = depth;
    // The entry is inserted as Loading before the fetch starts, so any import of the same address
    // before the reply only marks the build as pending.
    sheetsPending_ = true;
    sheets_.emplace(key, sheet);
    // The reply is found again by key. Text is cut to kMaxStyleSheetBytes and passed through
    // TStyleFixes before it is stored. Only a successful reply triggers a rebuild.
    fetcher_.Fetch(address, [this, key](bool ok, const QByteArray& data) {
        auto entry = sheets_.find(key);
        if (entry == sheets_.end()) return;
        entry->second.state = ok ? TStyleSheet::TState::Ready : TStyleSheet::TState::Failed;
        if (ok)
            entry->second.text = TStyleFixes().StyleSheet(
                std::string(data.constData(),
                            static_cast<size_t>(std::min<qsizetype>(data.size(), kMaxStyleSheetBytes))));
        if (ok && OnStyleSheetArrived) OnStyleSheetArrived();
    });
}

void THtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                              bool valid_x, bool valid_y) {
    // clipDepth_ counts pushes made through this painter, so del_clip never pops more than was
    // pushed and EndPaint can unwind the rest.
    if (!painter_) return;
    htmlpaint::PushClip(*painter_, pos, bdr_radius, valid_x, valid_y);
    ++clipDepth_;
}

void THtmlContainer::del_clip() {
    if (!painter_ || clipDepth_ <= 0) return;
    htmlpaint::PopClip(*painter_);
    --clipDepth_;
}

void THtmlContainer::get_client_rect(litehtml::position& client) const {
    // The client area always starts at 0,0 and has the size given by SetClientSize.
    client = litehtml::position(0, 0, client_.width(), client_.height());
}

std::shared_ptr<litehtml::element> THtmlContainer::create_element(
    const char* tag_name, const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& doc) {
    // Returning nullptr leaves the element to litehtml's own default for that tag. The checks run
    // in order, so an img, table or anchor gets its own class even when it carries the control
    // attribute.
    if (!tag_name) return nullptr;
    const bool hinted = attributes.find(kHintAttribute) != attributes.end();
    if (std::strcmp(tag_name, kWordElement) == 0) return std::make_shared<TWordElement>(doc);
    if (std::strcmp(tag_name, "img") == 0) return MakeElement<TImageElement>(hinted, doc, this);
    if (std::strcmp(tag_name, "table") == 0) return MakeElement<TTableElement>(hinted, doc);
    if (std::strcmp(tag_name, "li") == 0 && attributes.find(kControlAttribute) == attributes.end())
        return MakeElement<TListItem>(hinted, doc, this);
    // These tags, when not form controls, are made as TFlexCandidate elements through MakeElement.
    static const char* const kBlocks[] = {"div",     "section", "header", "footer", "nav",  "main",
                                          "article", "aside",   "ul",     "ol",     "span", "form"};
    for (const char* block : kBlocks)
        if (std::strcmp(tag_name, block) == 0 && attributes.find(kControlAttribute) == attributes.end())
            return MakeElement<TFlexCandidate>(hinted, doc);
    if (std::strcmp(tag_name, "a") == 0) {
        auto href = attributes.find("href");
        // A link counts as visited only when its href is non-empty and IsVisited is set and
        // returns true.
        if (href != attributes.end() && !href->second.empty() && IsVisited && IsVisited(href->second))
            return std::make_shared<TInlineBoxes<TVisitedAnchor>>(doc);
        return std::make_shared<TInlineBoxes<litehtml::el_anchor>>(doc);
    }
    static const char* const kInlines[] = {"b", "strong", "em", "i", "u", "code", "mark", "small"};
    for (const char* tag : kInlines)
        if (std::strcmp(tag_name, tag) == 0 && attributes.find(kControlAttribute) == attributes.end())
            return MakeElement<TInlineBoxes<litehtml::html_tag>>(hinted, doc);
    auto found = attributes.find(kControlAttribute);
    // Other tags without a control index are made as hinted elements only when the hint attribute
    // is present.
    if (found == attributes.end()) return hinted ? MakeHintedElement(tag_name, doc) : nullptr;
    int32_t index = -1;
    // The control attribute must be an integer index into forms_. Anything else, negative, or
    // beyond Count() falls back to litehtml's default element.
    if (!IsIntegerText(found->second, index) || index < 0 || index >= forms_.Count()) return nullptr;
    auto element = std::make_shared<TControlElement>(doc, &forms_, index);
    forms_.Attach(index, element);
    return element;
}

void THtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = client_.width();
    media.height = client_.height();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1280 by 1024 is reported.
    const QSize device = screen ? screen->size() : QSize(1280, 1024);
    media.device_width = device.width();
    media.device_height = device.height();
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    // 96 matches the resolution pt_to_px converts with.
    media.resolution = 96;
}

void THtmlContainer::get_language(std::string& language, std::string& culture) const {
    language = "en";
    culture.clear();
}

std::string THtmlContainer::resolve_color(const std::string& color) const {
    // The system colours of older pages; any other unknown name means no colour.
    static const std::pair<const char*, QPalette::ColorRole> kRoles[] = {
        {"buttonface", QPalette::Button},
        {"threedface", QPalette::Button},
        {"buttontext", QPalette::ButtonText},
        {"window", QPalette::Base},
        {"windowtext", QPalette::Text},
        {"highlight", QPalette::Highlight},
        {"highlighttext", QPalette::HighlightedText},
        {"captiontext", QPalette::HighlightedText},
        {"activecaption", QPalette::Highlight},
        {"infobackground", QPalette::ToolTipBase},
        {"infotext", QPalette::ToolTipText},
        {"menu", QPalette::Window},
        {"menutext", QPalette::WindowText},
        {"threedshadow", QPalette::Dark},
        {"buttonshadow", QPalette::Dark},
        {"threedhighlight", QPalette::Light},
        {"buttonhighlight", QPalette::Light},
        {"threeddarkshadow", QPalette::Shadow},
        {"graytext", QPalette::PlaceholderText},
        {"canvas", QPalette::Base},
        {"canvastext", QPalette::Text},
        {"linktext", QPalette::Link},
    };
    // The name is lowercased, so "ButtonFace" and "buttonface" match the same role.
    std::string lower = color;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [name, role] : kRoles)
        if (lower == name) return QApplication::palette().color(QPalette::Active, role).name().toStdString();
    return {};
}

void THtmlContainer::split_text(const char* text, const std::function<void(const char*)>& on_word,
                                const std::function<void(const char*)>& on_space) {
    THtmlFonts::SplitWords(text, on_word, on_space);
}

bool THtmlContainer::PictureMissing(const std::string& src) {
    if (!viewImages_) return true;
    // An empty base means the address is resolved against base_. A picture still loading does not
    // count as missing.
    const QString key = PictureKey(src, "");
    return key.isEmpty() || pictures_.State(key) == TPictureCache::TState::Failed;
}

void THtmlContainer::DrawMissingPicture(const litehtml::position& box, const std::string& alt,
                                        litehtml::uint_ptr font, litehtml::web_color color, bool framed) {
    THtmlFont* item = THtmlFonts::From(font);
    // Degenerate boxes draw nothing. The clip keeps the sign and alt text inside the box.
    if (!painter_ || box.width <= 0 || box.height <= 0) return;
    const QRect rect = htmlpaint::ToRect(box);
    constexpr int kIcon = TImageElement::kIconSide;
    painter_->save();
    painter_->setClipRect(rect, Qt::IntersectClip);
    // The sign of a broken picture: a small torn frame.
    auto icon = [&](QPoint at) {
        painter_->setPen(QColor(160, 160, 160));
        painter_->setBrush(QColor(244, 244, 244));
        painter_->drawRect(QRect(at + QPoint(1, 1), QSize(kIcon - 4, kIcon - 3)));
        painter_->setPen(QColor(120, 160, 110));
        painter_->drawLine(at + QPoint(3, kIcon - 5), at + QPoint(7, kIcon - 9));
        painter_->drawLine(at + QPoint(7, kIcon - 9), at + QPoint(kIcon - 5, kIcon - 5));
    };
    if (framed) {
        painter_->setPen(QColor(192, 192, 192));
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(rect.adjusted(0, 0, -1, -1));
        // The sign is drawn only when the box has room for it plus a two-pixel margin on each
        // side.
        if (rect.width() >= kIcon + 4 && rect.height() >= kIcon + 4) icon(rect.topLeft() + QPoint(2, 2));
        if (alt.empty() || !item) {
            painter_->restore();
            return;
        }
        // The alt text beside the sign when it fits there, else wrapped below it.
        const QString text = QString::fromUtf8(alt.c_str());
        const QRect inside = rect.adjusted(2, 2, -2, -2);
        // A line is at least the sign's height, so alt text beside the sign sits on a baseline
        // that clears it.
        const int line = std::max(kIcon, item->metrics.height());
        painter_->setFont(item->font);
        painter_->setPen(htmlpaint::ToColor(color));
        if (kIcon + item->metrics.horizontalAdvance(text) <= inside.width())
            painter_->drawText(QPointF(inside.left() + kIcon, inside.top() + line - item->metrics.descent()),
                               text);
        else
            painter_->drawText(inside.adjusted(0, line, 0, 0),
                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    } else if (!alt.empty() && item) {
        // Unframed, the sign is centred vertically and the alt text sits on the box's bottom edge.
        // Without alt text or font nothing is drawn.
        icon(QPoint(rect.left(), rect.top() + std::max(0, (rect.height() - kIcon) / 2)));
        painter_->setFont(item->font);
        painter_->setPen(htmlpaint::ToColor(color));
        painter_->drawText(QPointF(rect.left() + kIcon + 2, rect.bottom() + 1 - item->metrics.descent()),
                           QString::fromUtf8(alt.c_str()));
    }
    painter_->restore();
}

void THtmlContainer::DrawShadow(const litehtml::position& box, const litehtml::border_radiuses& radii, int dx,
                                int dy, int blur, int spread, litehtml::web_color color) {
    if (!painter_ || color.alpha == 0 || box.width <= 0 || box.height <= 0) return;
    // Blur and spread are limited to 64 pixels, which bounds the number of rings drawn.
    blur = std::clamp(blur, 0, 64);
    spread = std::clamp(spread, -64, 64);
    const QRectF base =
        QRectF(htmlpaint::ToRect(box)).translated(dx, dy).adjusted(-spread, -spread, spread, spread);
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setPen(Qt::NoPen);
    // The blur as rings of falling strength, about as wide as the blur radius on either side.
    const int steps = std::max(1, blur);
    // With blur 4 the rings grow by 2, 1, 0 and -1 pixels, largest first. Each ring gets a quarter
    // of the colour's alpha, so strength builds toward the middle where all rings overlap. Blur 0
    // draws one ring, grown by 0 pixels, at full alpha.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur == 0 ? 0 : (static_cast<double>(i) - steps / 2.0);
        QColor c = htmlpaint::ToColor(color);
        c.setAlphaF(c.alphaF() / steps * (blur == 0 ? 1.0 : 1.0));
        painter_->setBrush(c);
        painter_->drawPath(htmlpaint::RoundedPath(base.adjusted(-grow, -grow, grow, grow), radii));
    }
    painter_->restore();
}
