// The interface language. Every text is written in Chinese and shown as it is, except for a user
// whose locale's language is English: then the tool's English translation, and Qt's own for its
// dialogs where Debian ships it, are installed.
#pragma once

#include <QLocale>
#include <QTranslator>

namespace sorvane {

// True when `locale` gets the English texts.
bool wantsEnglish(const QLocale& locale);

// Installs the translations `locale` asks for into the running application for as long as it
// lives. Make it after the application object, before the first window.
class InterfaceLanguage {
public:
    explicit InterfaceLanguage(const QLocale& locale = QLocale());
    ~InterfaceLanguage();
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;

    // The tool's own texts are translated.
    bool translated() const { return toolInstalled_; }

private:
    QTranslator tool_;
    QTranslator qt_;
    bool toolInstalled_ = false;
    bool qtInstalled_ = false;
};

}  // namespace sorvane
