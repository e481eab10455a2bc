// The sequence-number steps of a Get All run that sit around each page: checkseqno() first, then
// startPageNumber() and buildfilename(g_sessimagecount), the page itself, then nextPageNumber().
#pragma once

class PlenorFrame;

// A counter of 0 becomes 1 before the page is named.
void startPageNumber();
// The counter goes up by one (back to 1 at 10 to the power of the digit count) and the sequence field
// shows it with the field's digit count, so the field always holds the number of the next page.
void nextPageNumber(PlenorFrame& frame);
