/*
 * Reads contacts from a single file or a vdir folder tree, and dispatches databases and Outlook
 * data files to their own readers, into a SourceContents. A SourceContents holds folders of
 * records, messages for skipped or changed cards, and a fileError when nothing can be used.
 * readContactSource chooses the reader from the path and the file's first 16 bytes. readFile and
 * readVdir run the contact parser and merge its problems and warnings into one message list per
 * file. vdirFileName turns a card UID into a file name for a card written to a vdir.
 */
#include "ContactSources.h"

#include "ContactFile.h"
#include "VCard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace twsp::storetool {

using contacts::ParseProblem;
using contacts::ParseResult;

// The sum of the records of every folder; 0 when there are no folders.
qsizetype SourceContents::cardCount() const {
    qsizetype n = 0;
    for (const SourceFolder& f : folders)
        n += f.records.size();
    return n;
}

namespace {

// The skipped cards and changed values of a parsed file, in the file's order.
void addMessages(SourceContents& contents, const QString& file, const ParseResult& parsed) {
    // Problems become skipped messages and warnings become changed ones; since problems are
    // appended first and the sort is stable, a problem stays ahead of a warning on the same line.
    QList<std::pair<ParseProblem, bool>> messages;
    for (const ParseProblem& p : parsed.problems)
        messages.append({p, true});
    for (const ParseProblem& p : parsed.warnings)
        messages.append({p, false});
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.first.line < b.first.line; });
    for (const auto& [p, skipped] : messages)
        contents.messages.append({QString("%1:%2").arg(file).arg(p.line), p.reason, skipped});
}

SourceContents readFile(const QString& path) {
    SourceContents contents;
    ParseResult parsed = contacts::readContactFile(path);
    // The label depends on the path alone (detectFormat is given no content), so it is set even
    // when the file cannot be read.
    contents.kind = contacts::detectFormat(path, {}) == contacts::FileFormat::Csv
                        ? QStringLiteral("CSV file")
                        : QStringLiteral("vCard file");
    if (!parsed.fileError.isEmpty()) {
        contents.fileError = parsed.fileError;
        return contents;
    }
    addMessages(contents, path, parsed);
    // A single file yields one folder with an empty path, so its cards go straight into the
    // import's folder.
    contents.folders.append({{}, std::move(parsed.records)});
    return contents;
}

// The cards of a vdir folder and of the folders below it (one folder each), in
// name order. Hidden files and folders (a version control's, a sync program's state)
// are not cards; nor are files without the ".vcf" extension (a collection's
// "displayname" and "color").
void readVdirFolder(const QString& folder, const QStringList& path, SourceContents& contents) {
    const QDir dir(folder);
    SourceFolder cards{path, {}};
    // QDir::Files without QDir::Hidden leaves dot-files out, and the name filter keeps only .vcf
    // files, sorted by name.
    const QFileInfoList files =
        dir.entryInfoList({"*.vcf"}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString file = info.filePath();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            // An unreadable or unparsable file becomes a skipped message (skipped defaults to
            // true), and the remaining files are still read.
            contents.messages.append({file, "cannot be read: " + f.errorString()});
            continue;
        }
        ParseResult parsed = contacts::readVCards(f.readAll());
        if (!parsed.fileError.isEmpty()) {
            contents.messages.append({file, parsed.fileError});
            continue;
        }
        addMessages(contents, file, parsed);
        cards.records += std::move(parsed.records);
    }
    // A subfolder without cards adds no empty folder, but the top folder is always kept.
    // Subfolders are walked either way, so a/b/x.vcf gives a folder at path [a, b] even when a has
    // no cards.
    if (!cards.records.isEmpty() || path.isEmpty())
        contents.folders.append(std::move(cards));
    // Without QDir::Hidden, hidden subfolders are not walked.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        readVdirFolder(sub.filePath(), path + QStringList{sub.fileName()}, contents);
}

} // namespace

SourceContents readVdir(const QString& folder) {
    SourceContents contents;
    contents.kind = "vdir folder";
    if (!QFileInfo(folder).isReadable()) {
        contents.fileError = "cannot be read";
        return contents;
    }
    readVdirFolder(folder, {}, contents);
    // A skipped message means some card or file was found but unusable; an empty result then keeps
    // those messages instead of being reported as a folder without vCard files.
    bool anyFile = false;
    for (const SourceMessage& m : contents.messages)
        anyFile = anyFile || m.skipped;
    if (contents.cardCount() == 0 && !anyFile) {
        contents.folders.clear();
        contents.messages.clear();
        contents.fileError = "is a folder without vCard files (.vcf)";
    }
    return contents;
}

SourceContents readContactSource(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return readVdir(path);
    if (info.isFile()) {
        QFile file(path);
        const QByteArray start = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
        // The comparison covers all 16 bytes, including the closing zero byte. A file that cannot
        // be opened reads as empty and falls through to readFile.
        if (start == QByteArray("SQLite format 3\0", 16))
            return readAddressBookDatabase(path);
        const QString suffix = info.suffix().toLower();
        // Either the start or the suffix is enough, so a .pst or .ost whose first bytes are
        // damaged still goes to the Outlook reader.
        if (start.startsWith("!BDN") || suffix == "pst" || suffix == "ost")
            return readOutlookDataFile(path);
    }
    // Everything else, including a path that does not exist, goes to readFile.
    return readFile(path);
}

QString vdirFileName(const QString& uid) {
    QString name;
    for (const QChar c : uid) {
        // Only ASCII letters and digits count as safe, so a UID "é/x:y" becomes "__x_y.vcf".
        const bool safe = (c.unicode() < 128 && c.isLetterOrNumber()) || c == '-' || c == '_' ||
                          c == '.' || c == '@' || c == '+';
        name += safe ? c : QChar('_');
    }
    // The prefix is added after truncation, so a name can reach 201 characters. An empty UID gives
    // "_.vcf", and ".x" gives "_.x.vcf" rather than a hidden file.
    name.truncate(200);
    if (name.isEmpty() || name.startsWith('.'))
        name.prepend('_');
    return name + ".vcf";
}

} // namespace twsp::storetool
