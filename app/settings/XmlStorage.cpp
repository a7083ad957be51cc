#include "app/settings/XmlStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <vector>

namespace settings {

namespace {

const QString kRootName = QStringLiteral("Configuration");

// The deepest a value may lie below the root. The window's values lie three deep; a
// file nested deeper than this was not written by this program, and writing such
// nesting back out indented would grow with the square of its depth.
constexpr qsizetype kMaxDepth = 32;

bool isNameStartChar(char32_t c) {
    // ':' is a legal name character but would be read back as a namespace prefix.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// XML 1.0 cannot carry most control characters, not even escaped; writing one would
// make the whole file unreadable next time, so they are left out.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString withoutNonXmlChars(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (isXmlChar(c))
            result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

QStringList pathNames(const QString& path) {
    QStringList names;
    for (const QString& name : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        names.append(TXmlStorage::elementName(name));
    return names;
}

} // namespace

struct TXmlStorage::Node {
    QString name;
    QString text;
    bool hasText = false;
    std::vector<std::unique_ptr<Node>> children; // in the order they were added
    QHash<QString, Node*> byName;                // the same children by name

    Node* child(const QString& childName) const { return byName.value(childName); }

    Node* childOrNew(const QString& childName) {
        if (Node* existing = child(childName))
            return existing;
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        byName.insert(childName, children.back().get());
        return children.back().get();
    }

    void write(QXmlStreamWriter& xml) const {
        if (children.empty()) {
            xml.writeTextElement(name, withoutNonXmlChars(text));
            return;
        }
        xml.writeStartElement(name);
        if (hasText)
            xml.writeCharacters(withoutNonXmlChars(text));
        for (const auto& c : children)
            c->write(xml);
        xml.writeEndElement();
    }
};

TXmlStorage::TXmlStorage(TXmlStorageOptions options)
    : m_options(std::move(options)), m_root(std::make_unique<Node>()) {
    m_root->name = kRootName;
}

TXmlStorage::~TXmlStorage() = default;

QString TXmlStorage::elementName(const QString& name) {
    const QList<uint> chars = name.toUcs4();
    QString result;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const bool allowed = i == 0 ? isNameStartChar(c) : isNameChar(c);
        if (allowed)
            result.append(QString::fromUcs4(&c, 1));
        else
            result.append(QLatin1Char('_'));
    }
    return result.isEmpty() ? QStringLiteral("_") : result;
}

void TXmlStorage::setFileName(const QString& fileName) {
    m_fileName = fileName;
    m_root = std::make_unique<Node>();
    m_root->name = kRootName;
    m_loadStatus = TLoadStatus::NoFile;
    m_readOnly = false;
    load();
}

void TXmlStorage::load() {
    const QFileInfo info(m_fileName);
    if (!info.exists())
        return;
    // The permission bits, not access(): a process running as root may write any
    // file, yet a file whose owner cannot write it is still meant to stay as it is.
    m_readOnly = !info.isWritable() || !info.permissions().testFlag(QFileDevice::WriteOwner);

    QFile file(m_fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_loadStatus = TLoadStatus::Unreadable;
        return;
    }

    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(false);
    // One frame per open element; a value is taken only when its element closes,
    // so a file cut off in the middle of a value does not yield half a value.
    struct Frame {
        Node* node;
        QString text;
    };
    std::vector<Frame> open;
    bool sawRoot = false;
    bool wrongRoot = false;
    bool tooDeep = false;
    while (!xml.atEnd() && !wrongRoot) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (open.empty()) {
                if (sawRoot || xml.qualifiedName() != kRootName) {
                    wrongRoot = !sawRoot;
                    xml.skipCurrentElement();
                    break;
                }
                sawRoot = true;
                open.push_back({m_root.get(), {}});
            } else if (qsizetype(open.size()) > kMaxDepth) {
                // Left out with all it holds; the file counts as damaged, so the
                // original is kept beside the file that replaces it.
                tooDeep = true;
                xml.skipCurrentElement();
            } else {
                open.push_back({open.back().node->childOrNew(xml.qualifiedName().toString()), {}});
            }
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back().text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            Frame frame = std::move(open.back());
            open.pop_back();
            if (frame.node->children.empty()) {
                frame.node->text = frame.text;
                frame.node->hasText = true;
            } else if (!frame.text.trimmed().isEmpty()) {
                frame.node->text = frame.text.trimmed();
                frame.node->hasText = true;
            }
            break;
        }
        default:
            break;
        }
    }
    m_loadStatus = (xml.hasError() || wrongRoot || !sawRoot || tooDeep) ? TLoadStatus::Damaged
                                                                        : TLoadStatus::Loaded;
}

std::optional<QString> TXmlStorage::readValue(const QString& path) const {
    const Node* node = m_root.get();
    for (const QString& name : pathNames(path)) {
        node = node->child(name);
        if (!node)
            return std::nullopt;
    }
    if (node == m_root.get() || !node->hasText)
        return std::nullopt;
    return node->text;
}

void TXmlStorage::writeValue(const QString& path, const QString& value) {
    if (m_readOnly)
        return;
    const QStringList names = pathNames(path);
    if (names.isEmpty() || names.size() > kMaxDepth)
        return;
    Node* node = m_root.get();
    for (const QString& name : names)
        node = node->childOrNew(name);
    node->text = value;
    node->hasText = true;
}

bool TXmlStorage::keepDamagedCopy() const {
    if (!QFileInfo::exists(m_fileName))
        return true;
    const QString copyName = m_fileName + QStringLiteral(".bad");
    QFile::remove(copyName);
    return QFile::copy(m_fileName, copyName);
}

bool TXmlStorage::flush() {
    if (m_fileName.isEmpty() || m_readOnly || m_loadStatus == TLoadStatus::Unreadable)
        return false;
    const QFileInfo info(m_fileName);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // Without the copy, replacing a damaged file would silently throw away whatever
    // the user had in it; better to keep the old file than to lose it.
    if (m_loadStatus == TLoadStatus::Damaged && !keepDamagedCopy())
        return false;

    QSaveFile file(m_fileName);
    // The user's alone, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    m_root->write(xml);
    xml.writeEndDocument();
    if (xml.hasError() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    if (m_options.beforeReplace)
        m_options.beforeReplace();
    // commit() syncs the temporary file to disk and renames it over the old file.
    if (!file.commit())
        return false;
    m_loadStatus = TLoadStatus::Loaded;
    return true;
}

} // namespace settings
