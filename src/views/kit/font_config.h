#pragma once

namespace orv {

// The system's font configuration (a few dozen XML files and the font caches) is read once per
// process, in milliseconds. Start-up reads it on a thread of its own from the root's making on:
// the first frame draws no text, and the stores, whose opening it would slow, are open by then.
void startReadingFontConfig();

// Waits for that reading, when it was started and has not ended: the toolkit's first use of a
// font would otherwise read the whole configuration a second time beside it.
void waitForFontConfig();

} // namespace orv
