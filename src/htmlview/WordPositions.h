#pragma once

#include <litehtml.h>

class THtmlFonts;

// litehtml 0.6 places the words of a line by whole-pixel widths, so a space of 3.61 pixels takes
// 4 and a line of ten words runs 3 or 4 pixels longer than in a browser, which places each word
// where the widths with their fractions put it. After the last layout, the words of each line
// left to right move there, from the line's start, end or middle as the line is aligned; pictures,
// inline blocks and the room inline elements take keep their whole widths.
void PlaceWordsExactly(const litehtml::element::ptr& root, THtmlFonts& fonts);
