/*
 * Stores the folder list in QSettings and reads it back in the same order. The writer picks each
 * name's form by a round trip through QFile's decoding and encoding, and the reader undoes it by
 * the entry's type, so the two functions must change together.
 */
#include "app/recent_folders.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "app/settings_keys.h"

namespace sorvane {
namespace {

QSettings userSettings() {
    return QSettings(QString::fromUtf8(settings::kOrganisation),
                     QString::fromUtf8(settings::kApplication));
}

}  // namespace

std::vector<std::string> readRecentFolders() {
    std::vector<std::string> folders;
    for (const QVariant& entry : userSettings().value(settings::kRecentFolders).toList()) {
        const QByteArray bytes = entry.typeId() == QMetaType::QByteArray
                                     ? entry.toByteArray()
                                     : QFile::encodeName(entry.toString());
        // An entry that converts to no bytes is dropped, so the caller gets no empty path.
        if (!bytes.isEmpty()) {
            folders.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }
    return folders;
}

void writeRecentFolders(const std::vector<std::string>& folders) {
    QStringList texts;
    QVariantList entries;
    bool allText = true;
    for (const std::string& folder : folders) {
        const QByteArray bytes = QByteArray::fromStdString(folder);
        const QString text = QFile::decodeName(bytes);
        // In a UTF-8 locale "\xff" decodes to a replacement character, which encodes to other
        // bytes; the comparison fails and the raw bytes are stored.
        if (QFile::encodeName(text) == bytes) {
            texts.push_back(text);
            entries.push_back(text);
        } else {
            allText = false;
            entries.push_back(bytes);
        }
    }
    // A list of texts stays a plain line in the settings file; only a list with a name that is
    // not text is stored as a typed list.
    if (allText) {
        userSettings().setValue(settings::kRecentFolders, texts);
    } else {
        userSettings().setValue(settings::kRecentFolders, entries);
    }
}

}  // namespace sorvane
