// The sequence-number steps of a Get All run that sit around each page: checkseqno() first, then
// startPageNumber() and buildfilename(g_sessimagecount), the page itself, then nextPageNumber().
#pragma once

class PlenorFrame;

// A counter of 0 becomes 1 before the page is named.
void startPageNumber();
// The counter goes up by one (back to 1 at 10 to the power of the digit count) and becomes the sequence
// field's text with the field's digit count, so the field holds the number of the next page. The field
// itself is written before the next box or dialog opens and when the handler returns; until then
// checkseqno reads the text it is to show.
void nextPageNumber(PlenorFrame& frame);
// Writes the sequence field's next text into the field, when there is one not shown yet.
void showPageNumber(PlenorFrame& frame);
