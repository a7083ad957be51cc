// import, export: contacts between files and a folder.
#include "../Command.h"
#include "../ContactItems.h"
#include "../ContactSources.h"
#include "../StoreAccess.h"
#include "ContactFile.h"
#include "Csv.h"
#include "VCard.h"
#include "corre/KeptApart.h"
#include "corre/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace twsp::storetool {

namespace {

using contacts::ContactRecord;

// A folder name of a source as a folder of the store: never empty, without the '/'
// that separates the names of a folder path.
QString folderName(QString name) {
    // The name is made safe before trimming, so "Work/Team" becomes "Work_Team", while "  " or ""
    // becomes "Unnamed".
    name.replace('/', '_');
    return name.trimmed().isEmpty() ? QStringLiteral("Unnamed") : name.trimmed();
}

// Reads every source completely and merges folders whose paths match without regard to case. Only
// then does it log on and write every folder in one writeContactFolders call, so an unreadable
// file stops everything before the store is touched.
class ImportCommand : public Command {
public:
    QString name() const override { return "import"; }
    QString synopsis() const override {
        return "import FILE|DIR|FILE.pst... --store NAME --folder PATH";
    }
    QString description() const override {
        return "Imports the contacts of vCard files (2.1, 3.0, 4.0; .vcf) and CSV files with "
               "the column headings of Outlook's, Google Contacts' or Thunderbird's contacts "
               "export (.csv; the style is found from the headings) into the contact folder "
               "PATH, creating the folder when it does not exist. A folder DIR is read as a "
               "vdir (one vCard file per card, as khard and vdirsyncer keep address books): "
               "its .vcf files go into PATH, those of each folder inside it (a collection) "
               "into a folder of the same name below PATH; hidden files and folders are left "
               "out, and a DIR without any .vcf file cannot be read. Thunderbird's address "
               "books (PROFILE/abook.sqlite, its other address books abook-N.sqlite, and "
               "history.sqlite, the collected addresses) and Evolution's and GNOME "
               "Contacts' local address books (.../addressbook/system/contacts.db) are read "
               "from their databases, also while their program runs: the file is opened "
               "read-only and copied as it is at that moment, never written. Thunderbird's "
               "mailing lists become distribution lists with their members; a database "
               "that another program is writing at that moment, or a damaged one, cannot "
               "be read (exit 3). A bad card of a database is reported as \"FILE: card "
               "UID: reason\" (Evolution: \"FILE: contact UID: reason\"). An Outlook data file "
               "(.pst, .ost) is read with libpff: every folder that holds contacts or "
               "distribution lists is recreated below PATH as in the file, with the "
               "contacts' names, e-mail addresses 1-3 with their display names, phones, "
               "addresses, company, job title, birthday, anniversary, notes, categories and "
               "web page, and the lists as distribution lists with their members; a file "
               "with a password is read (the password does not encrypt it), a damaged or "
               "truncated file cannot be read (exit 3). A CSV file without any "
               "name, e-mail or phone heading of these styles cannot be read. Every file is "
               "read in full before anything is written, and everything is written in one "
               "transaction; the closing line counts every card imported. A bad card or row is reported as \"FILE:LINE: reason\" and "
               "skipped (exit 1); a file that cannot be read at all stops the import before "
               "anything is written (exit 3). Control characters that no contact file can "
               "hold (all but tab and line breaks) are removed from the values, and each card "
               "or row that held any is reported in the same way; the contact is imported. A "
               "vCard line whose value cannot be decoded (a broken base64 photo) is left out "
               "and reported; its card is imported.";
    }
    OptionSpec options() const override { return {{"--store", "--folder"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "import needs at least one FILE");
        const FolderArguments target = folderArguments(arguments);

        // The folders of all sources, those of the same place taken together.
        QList<SourceFolder> folders;
        // Every source message is counted once, as skipped when m.skipped is set and as changed
        // otherwise. Only skipped ones make the exit code ExitSkipped.
        int skipped = 0;
        int changed = 0;
        QStringList unreadable;
        for (const QString& file : arguments.positional) {
            SourceContents source = readContactSource(file);
            // The loop goes on after an unreadable file, so that every bad file is reported before
            // the import stops.
            if (!source.fileError.isEmpty()) {
                context.err << file << ": " << source.fileError << "\n";
                unreadable << file;
                continue;
            }
            for (const SourceMessage& m : source.messages) {
                context.err << m.place << ": " << m.reason << "\n";
                // The conditional yields a reference to one of the two counters, and that counter
                // is the one incremented.
                ++(m.skipped ? skipped : changed);
            }
            for (SourceFolder& folder : source.folders) {
                // Path components are made safe before they are compared, so a name "A/B" and a
                // name "A_B" from different files end up in the same folder.
                for (QString& name : folder.path)
                    name = folderName(name);
                // Paths are compared joined with '/' and without regard to case. "Friends" from
                // one file and "friends" from another merge, and the folder keeps the spelling
                // that came first.
                auto same = std::find_if(folders.begin(), folders.end(), [&](const auto& f) {
                    return f.path.join('/').compare(folder.path.join('/'),
                                                    Qt::CaseInsensitive) == 0;
                });
                if (same == folders.end())
                    folders.append(std::move(folder));
                else
                    same->records += std::move(folder.records);
            }
        }
        // Flushing here makes the per-file messages appear before the error that ends the command.
        context.err.flush();
        // One unreadable file is named in the message, and several are only counted, as "2 files
        // could not be read".
        if (!unreadable.isEmpty())
            throw ToolError(ExitUnreadable,
                            QString("%1 could not be read; nothing was imported")
                                .arg(unreadable.size() == 1
                                         ? unreadable.first()
                                         : QString("%1 files").arg(unreadable.size())));
        // When no source yields a folder, an empty entry with an empty path stands for PATH
        // itself, so the target folder is still found or created and reported with 0 contacts.
        if (folders.isEmpty())
            folders.append(SourceFolder{});
        // The import's folder first, each folder before those inside it.
        std::stable_sort(folders.begin(), folders.end(),
                         [](const auto& a, const auto& b) { return a.path < b.path; });

        auto session = context.logon();
        auto store = findStore(*session, target.store);
        // New folders are created inside the import's transaction: when the import
        // fails, they are not left behind.
        std::vector<std::unique_ptr<outlook::Folder>> opened(size_t(folders.size()));
        std::vector<bool> added(size_t(folders.size()), false);
        std::vector<qint64> counts(size_t(folders.size()), 0);
        // With --folder "Contacts" and a source path ["Work","Team"], this gives
        // "Contacts/Work/Team". An empty path gives just "Contacts".
        const auto pathOf = [&](qsizetype f) {
            return (QStringList{target.path} + folders[f].path).join('/');
        };
        qsizetype next = 0;
        // The first callback opens folder f and resets next. The second hands out
        // folders[f].records from next on and returns false when they run out. This relies on
        // writeContactFolders calling the first callback for f before asking the second for f's
        // records.
        const qint64 written = writeContactFolders(
            *store, folders.size(),
            [&](qsizetype f) -> outlook::Folder& {
                auto& folder = opened[size_t(f)];
                folder = findFolder(*store, pathOf(f));
                if (!folder) {
                    // createFolder runs inside writeContactFolders, so the creation belongs to the
                    // same transaction as the contacts.
                    folder = createFolder(*store, pathOf(f), FolderCreation{});
                    added[size_t(f)] = true;
                }
                next = 0;
                return *folder;
            },
            [&](qsizetype f, ContactRecord& record) {
                if (next == folders[f].records.size())
                    return false;
                // The record is moved out of the list, so the read contents are not held twice.
                // counts[f] feeds the per-folder report.
                record = std::move(folders[f].records[next++]);
                ++counts[size_t(f)];
                return true;
            });
        for (size_t f = 0; f < opened.size(); ++f) {
            const QString path = storeOperation([&] { return opened[f]->folderPath(); });
            if (added[f])
                context.out << QString("Added the contact folder %1.\n").arg(path);
            // Per-folder lines are printed only when there are several folders. With one folder,
            // the single total line below already names it.
            if (opened.size() > 1)
                context.out << QString("Imported %1 contact%2 into %3.\n")
                                   .arg(counts[f])
                                   .arg(counts[f] == 1 ? "" : "s")
                                   .arg(path);
        }
        // written is the total returned by writeContactFolders, and it equals the sum of counts.
        if (opened.size() == 1)
            context.out << QString("Imported %1 contact%2 into %3.\n")
                               .arg(written)
                               .arg(written == 1 ? "" : "s")
                               .arg(storeOperation([&] { return opened[0]->folderPath(); }));
        else
            context.out << QString("Imported %1 contact%2 into %3 folders.\n")
                               .arg(written)
                               .arg(written == 1 ? "" : "s")
                               .arg(opened.size());
        // Changes made while reading are only reported; the import still ends with ExitOk unless
        // something was skipped.
        if (changed > 0)
            context.out << QString("Made %1 change%2 while reading (see the messages above).\n")
                               .arg(changed)
                               .arg(changed == 1 ? "" : "s");
        if (skipped > 0) {
            context.out << QString("Skipped %1 bad card%2 or row%2 (see the messages above).\n")
                               .arg(skipped)
                               .arg(skipped == 1 ? "" : "s");
            return ExitSkipped;
        }
        return ExitOk;
    }
};

// errno is cleared first so that a stale value is not shown. When the failing call set no errno,
// the message says "write error". fflush and ferror make sure that buffered data really reached
// the stream.
void writeToStandardOutput(const QByteArray& data) {
    errno = 0;
    const bool written =
        fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
        fflush(stdout) == 0 && !ferror(stdout);
    if (!written)
        throw ToolError(ExitUnreadable, QString("cannot write to standard output: %1")
                                            .arg(errno ? QString::fromLocal8Bit(strerror(errno))
                                                       : QString("write error")));
}

// A regular file (or a new one) is replaced only once it is completely written. Anything
// else that the path names (a FIFO, a device, a socket) is written to as it is.
void writeToFile(const QString& output, const QByteArray& data) {
    const QFileInfo info(output);
    // QSaveFile writes a temporary file and renames it over the target, which would replace a FIFO
    // or device with a regular file. Such a path is therefore opened and written directly, and
    // unbuffered.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile file(output);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       file.write(data) == data.size();
        QString error = written ? QString() : file.errorString();
        if (file.isOpen()) {
            file.close(); // the error of a failed close is kept until the next operation
            // A close that fails after a complete write still turns the result into a failure,
            // using the error of the close.
            if (written && file.error() != QFile::NoError) {
                written = false;
                error = file.errorString();
            }
        }
        if (!written)
            throw ToolError(ExitUnreadable, QString("cannot write %1: %2").arg(output, error));
        return;
    }
    // QSaveFile leaves the old file in place until commit succeeds. If opening, writing or commit
    // fails, the target keeps its former contents.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw ToolError(ExitUnreadable,
                        QString("cannot write %1: %2").arg(output, file.errorString()));
}

// The UID of a card as its kept line holds it; "" when it has none.
QString cardUid(const ContactRecord& record) {
    // The kept vCard lines are joined back into text so that corre::cardUid can find the UID line.
    // The value is then unescaped and trimmed, so "abc\,1 " becomes "abc,1".
    return contacts::unescapeText(corre::cardUid(record.extraLines.join(u'\n'))).trimmed();
}

// One file per card, each replaced only once it is completely written.
void writeVdir(const QString& folder, const QList<ContactRecord>& records,
               const QStringList& entryIds, contacts::VCardVersion version) {
    // mkpath also succeeds when the folder exists already, so an export into an existing vdir goes
    // ahead.
    if (!QDir().mkpath(folder))
        throw ToolError(ExitUnreadable, QString("cannot create the folder %1").arg(folder));
    // Names are checked only against those used in this call. A file of the same name already in
    // the folder is replaced, and any other file is left alone.
    QSet<QString> used;
    for (qsizetype i = 0; i < records.size(); ++i) {
        QString uid = cardUid(records[i]);
        // entryIds runs parallel to records, with the same index, so a card without a UID is named
        // after its own item's entry ID.
        if (uid.isEmpty())
            uid = entryIds[i];
        QString name = vdirFileName(uid);
        // Two cards with UID "abc" become vdirFileName("abc") and vdirFileName("abc-2"), and a
        // third becomes "abc-3". The loop also separates different UIDs that vdirFileName maps to
        // the same name.
        for (int n = 2; used.contains(name); ++n)
            name = vdirFileName(QString("%1-%2").arg(uid).arg(n));
        used.insert(name);
        writeToFile(QDir(folder).filePath(name), contacts::writeVCard(records[i], version));
    }
}

// Checks every option before logon. It then reads the whole folder in one store operation,
// splitting contacts from other items, and only afterwards writes a vdir, a file or standard
// output. A store failure therefore leaves no partial output.
class ExportCommand : public Command {
public:
    QString name() const override { return "export"; }
    QString synopsis() const override {
        return "export --store NAME --folder PATH [--format vcf|csv] [--vcard 3.0|4.0] "
               "[--csv-style outlook|google|thunderbird] [--output FILE | --vdir DIR]";
    }
    QString description() const override {
        return "Writes the contacts of the folder PATH as vCard (vcf; version 3.0, or 4.0 "
               "with --vcard 4.0) or as CSV (csv) with the contacts headings of Outlook "
               "(--csv-style outlook, the default), Google Contacts (google) or Thunderbird "
               "(thunderbird). The format defaults to the output file's extension, else csv "
               "when --csv-style is given, else vcf; without --output the contacts go to "
               "standard output. With --vdir DIR the contacts are written as a vdir (as khard "
               "and vdirsyncer keep address books): one vCard file per contact in the folder "
               "DIR (created when missing), named after the card's UID (characters that are "
               "not safe in a file name as '_'; a card without UID after its item's entry "
               "ID), each written atomically; other files of DIR are left as they are. A "
               "regular file is replaced only once it is completely "
               "written; a FIFO or a device is written to. An output that cannot be written "
               "fails the export (exit 3). Items of the folder that are not contacts (mail, "
               "appointments, "
               "...) are left out and each is reported as \"FOLDER: item N (...) is not a "
               "contact, left out\" (exit 1). A folder that does not read whole (a damaged "
               "store file) fails the export before anything is written (exit 5).";
    }
    OptionSpec options() const override {
        return {{"--store", "--folder", "--format", "--vcard", "--output", "--csv-style", "--vdir"},
                {}};
    }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "export takes its values as options");
        const FolderArguments target = folderArguments(arguments);
        const QString output = arguments.value("--output");
        const QString vdir = arguments.value("--vdir");
        // has() is tested as well as the value, so a bare "--vdir" with an empty value is a usage
        // error rather than being ignored.
        if (arguments.has("--vdir")) {
            if (vdir.isEmpty())
                throw ToolError(ExitUsage, "--vdir needs a folder");
            if (arguments.has("--output"))
                throw ToolError(ExitUsage, "--vdir and --output cannot be used together");
            if (arguments.has("--csv-style") ||
                (arguments.has("--format") && arguments.value("--format").toLower() != "vcf"))
                throw ToolError(ExitUsage, "--vdir writes vCard files (the vcf format)");
        }
        // Without --format, "--output list.CSV" gives csv because the suffix is compared
        // lowercased. "--csv-style google" with no output also gives csv, and everything else
        // gives vcf.
        QString format = arguments.value("--format").toLower();
        if (format.isEmpty())
            format = QFileInfo(output).suffix().toLower() == "csv" || arguments.has("--csv-style")
                         ? "csv"
                         : "vcf";
        if (format != "vcf" && format != "csv")
            throw ToolError(ExitUsage, QString("unknown format \"%1\" (vcf or csv)").arg(format));
        contacts::CsvStyle csvStyle = contacts::CsvStyle::Outlook;
        if (arguments.has("--csv-style")) {
            const QString style = arguments.value("--csv-style");
            if (!contacts::csvStyleFromName(style, csvStyle))
                throw ToolError(ExitUsage, QString("unknown CSV style \"%1\" (%2)")
                                               .arg(style, contacts::csvStyleNames().join(", ")));
            // Because --csv-style alone already chooses csv, this error is reached only when
            // --format vcf is given explicitly, or when --format is omitted but the output ends in
            // .vcf.
            if (format != "csv")
                throw ToolError(ExitUsage, "--csv-style is for the csv format");
        }
        const QString vcard = arguments.value("--vcard");
        if (!vcard.isEmpty() && vcard != "3.0" && vcard != "4.0")
            throw ToolError(ExitUsage,
                            QString("unknown vCard version \"%1\" (3.0 or 4.0)").arg(vcard));
        if (!vcard.isEmpty() && format != "vcf")
            throw ToolError(ExitUsage, "--vcard is for the vcf format");
        // Without --vcard the version is 3.0.
        const contacts::VCardVersion version =
            vcard == "4.0" ? contacts::VCardVersion::V40 : contacts::VCardVersion::V30;

        auto session = context.logon();
        auto store = findStore(*session, target.store);
        auto folder = findFolder(*store, target.path);
        if (!folder)
            throw ToolError(
                ExitNotFound,
                QString("the store \"%1\" has no folder \"%2\"").arg(store->name(), target.path));
        // Both formats carry contacts only; every other item is named and left out.
        QList<ContactRecord> records;
        QStringList entryIds;
        QStringList leftOut;
        // The whole walk runs in one storeOperation, and the folder path it returns is used in the
        // left-out messages.
        const QString folderPath = storeOperation([&] {
            auto items = folder->items();
            const int count = items->count();
            // Items are numbered from 1 to count, and that number i appears in the left-out
            // message.
            for (int i = 1; i <= count; ++i) {
                auto item = items->item(i);
                if (item->itemType() == outlook::ContactItem) {
                    // Records and entry IDs are appended together, so their indexes stay aligned
                    // for writeVdir.
                    records << readItem(*item);
                    entryIds << item->entryId();
                } else
                    leftOut << QString("item %1 (\"%2\", a %3 item) is not a contact")
                                   .arg(i)
                                   .arg(item->subject(), itemTypeName(item->itemType()));
            }
            // What was read is the whole folder only if the folder index that the walk
            // followed lists all its items: a damaged index would leave some out unseen.
            corre::checkFolder(*folder);
            return folder->folderPath();
        });
        // A vdir is written card by card, so no combined vcf or csv data is built for it.
        if (!vdir.isEmpty()) {
            writeVdir(vdir, records, entryIds, version);
            context.out << QString("Exported %1 contact%2 to the vdir %3.\n")
                               .arg(records.size())
                               .arg(records.size() == 1 ? "" : "s")
                               .arg(vdir);
            return reportLeftOut(context, folderPath, leftOut);
        }
        const QByteArray data = format == "csv" ? contacts::writeCsv(records, csvStyle)
                                                : contacts::writeVCards(records, version);
        // Both an empty --output and "-" mean standard output. context.out is flushed first so
        // that earlier text does not land inside the data, and no "Exported" line is added after
        // it.
        if (output.isEmpty() || output == "-") {
            context.out.flush();
            writeToStandardOutput(data);
        } else {
            writeToFile(output, data);
            context.out << QString("Exported %1 contact%2 to %3.\n")
                               .arg(records.size())
                               .arg(records.size() == 1 ? "" : "s")
                               .arg(output);
        }
        return reportLeftOut(context, folderPath, leftOut);
    }

private:
    // Reports each non-contact item on stderr, then a count line. It returns ExitSkipped when
    // anything was left out, even though the contacts were written.
    static int reportLeftOut(CommandContext& context, const QString& folderPath,
                             const QStringList& leftOut) {
        if (leftOut.isEmpty())
            return ExitOk;
        for (const QString& item : leftOut)
            context.err << folderPath << ": " << item << ", left out\n";
        context.err << (leftOut.size() == 1
                            ? QString("Left out 1 item that is not a contact; the contacts "
                                      "were exported.\n")
                            : QString("Left out %1 items that are not contacts; the "
                                      "contacts were exported.\n")
                                  .arg(leftOut.size()));
        return ExitSkipped;
    }
};

} // namespace

std::unique_ptr<Command> makeImportCommand() {
    return std::make_unique<ImportCommand>();
}
std::unique_ptr<Command> makeExportCommand() {
    return std::make_unique<ExportCommand>();
}

} // namespace twsp::storetool
