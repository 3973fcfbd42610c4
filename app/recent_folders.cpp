#include "app/recent_folders.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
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
        if (!bytes.isEmpty()) {
            folders.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }
    return folders;
}

void writeRecentFolders(const std::vector<std::string>& folders) {
    QVariantList entries;
    for (const std::string& folder : folders) {
        const QByteArray bytes = QByteArray::fromStdString(folder);
        const QString text = QFile::decodeName(bytes);
        if (QFile::encodeName(text) == bytes) {
            entries.push_back(text);
        } else {
            entries.push_back(bytes);
        }
    }
    userSettings().setValue(settings::kRecentFolders, entries);
}

}  // namespace sorvane
