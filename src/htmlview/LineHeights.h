#pragma once

#include <litehtml.h>

// litehtml 0.6 cuts a line height such as 13 px x 1.45 to whole pixels (18 instead of 18.85), so
// every line of a long list or table ends a little higher than in a browser, and the document ends
// short. After a layout, each block whose lines are of such a height gets the whole pixel below or
// above it, chosen in document order so that the fractions carried so far stay under half a line;
// blocks are changed in the renderer's computed values only. Returns whether any block changed, in
// which case the document must be laid out again.
bool CarryLineFractions(const litehtml::element::ptr& root);

// Browsers place a block at its position with the fraction and draw its text on the pixel row
// nearest to the baseline, half the leading rounded down below the line's top; litehtml rounds the
// half leading up from a whole top. After the last layout, the words of each line of text move to
// the row a browser draws them on, given the fractions carried down to the line (line heights and
// margins in em of sizes with a fraction).
void PlaceTextRows(const litehtml::element::ptr& root);
