#pragma once

class QLocale;

// The window's texts in the user's language: the program's own translation, compiled in as a
// resource, and Qt's own (standard buttons, the file dialog, the serial port's error texts) from the
// system's Qt translations (Debian: qt6-translations-l10n) where they are installed. English needs
// neither: its texts are the ones in the code.
//
// Installs the translations for `locale` into the running application, in place of those an earlier
// call installed, so that a test can switch languages. Qt's own are taken only for a language the
// program speaks, so that a box never mixes an English text with foreign buttons. Returns whether
// the program has a translation for `locale`. Call it once the application object exists and before
// any widget is made: texts are translated when a widget is built.
bool install_translations(const QLocale &locale);
