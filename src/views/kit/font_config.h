#pragma once

namespace orv {

// The system's font configuration (a few dozen XML files and the font caches) is read once per
// process, in about 10 ms. Start-up reads it on a thread of its own from the toolkit's making on,
// beside the toolkit's and the stores' set-up, which it slows by less: the root's style sheet,
// applied before the first frame, waits for it.
void startReadingFontConfig();

// Waits for that reading, when it was started and has not ended: the toolkit's first use of a
// font would otherwise read the whole configuration a second time beside it.
void waitForFontConfig();

} // namespace orv
