// import, export: contacts between files and a folder.
#include "../Command.h"
#include "../ContactItems.h"
#include "../StoreAccess.h"
#include "ContactFile.h"
#include "Csv.h"
#include "VCard.h"
#include "corre/Session.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace twsp::storetool {

namespace {

using contacts::ContactRecord;

class ImportCommand : public Command {
public:
    QString name() const override { return "import"; }
    QString synopsis() const override { return "import FILE... --store NAME --folder PATH"; }
    QString description() const override {
        return "Imports the contacts of vCard files (2.1, 3.0, 4.0; .vcf) and CSV files with "
               "the column headings of Outlook's, Google Contacts' or Thunderbird's contacts "
               "export (.csv; the style is found from the headings) into the contact folder "
               "PATH, creating the folder when it does not exist. A CSV file without any "
               "name, e-mail or phone heading of these styles cannot be read. Every file is "
               "read in full before anything is written, and everything is written in one "
               "transaction. A bad card or row is reported as \"FILE:LINE: reason\" and "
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

        QList<ContactRecord> records;
        int skipped = 0;
        int changed = 0;
        QStringList unreadable;
        for (const QString& file : arguments.positional) {
            contacts::ParseResult parsed = contacts::readContactFile(file);
            if (!parsed.fileError.isEmpty()) {
                context.err << file << ": " << parsed.fileError << "\n";
                unreadable << file;
                continue;
            }
            // Skipped cards and changed values, in file order.
            QList<contacts::ParseProblem> messages = parsed.problems + parsed.warnings;
            std::stable_sort(messages.begin(), messages.end(),
                             [](const auto& a, const auto& b) { return a.line < b.line; });
            for (const contacts::ParseProblem& p : messages)
                context.err << file << ':' << p.line << ": " << p.reason << "\n";
            skipped += int(parsed.problems.size());
            changed += int(parsed.warnings.size());
            records += std::move(parsed.records);
        }
        context.err.flush();
        if (!unreadable.isEmpty())
            throw ToolError(ExitUnreadable,
                            QString("%1 could not be read; nothing was imported")
                                .arg(unreadable.size() == 1
                                         ? unreadable.first()
                                         : QString("%1 files").arg(unreadable.size())));

        auto session = context.logon();
        auto store = findStore(*session, target.store);
        // A new folder is created inside the import's transaction: when the import
        // fails, the folder is not left behind.
        std::unique_ptr<outlook::Folder> folder = findFolder(*store, target.path);
        const bool newFolder = !folder;
        const auto openFolder = [&]() -> outlook::Folder& {
            if (!folder)
                folder = createFolder(*store, target.path, FolderCreation{});
            return *folder;
        };
        qsizetype next = 0;
        const qint64 written = writeContacts(*store, openFolder, [&](ContactRecord& record) {
            if (next == records.size())
                return false;
            record = std::move(records[next++]);
            return true;
        });
        if (newFolder)
            context.out << QString("Added the contact folder %1.\n").arg(storeOperation([&] {
                return folder->folderPath();
            }));
        context.out << QString("Imported %1 contact%2 into %3.\n")
                           .arg(written)
                           .arg(written == 1 ? "" : "s")
                           .arg(storeOperation([&] { return folder->folderPath(); }));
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
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile file(output);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       file.write(data) == data.size();
        QString error = written ? QString() : file.errorString();
        if (file.isOpen()) {
            file.close(); // the error of a failed close is kept until the next operation
            if (written && file.error() != QFile::NoError) {
                written = false;
                error = file.errorString();
            }
        }
        if (!written)
            throw ToolError(ExitUnreadable, QString("cannot write %1: %2").arg(output, error));
        return;
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw ToolError(ExitUnreadable,
                        QString("cannot write %1: %2").arg(output, file.errorString()));
}

class ExportCommand : public Command {
public:
    QString name() const override { return "export"; }
    QString synopsis() const override {
        return "export --store NAME --folder PATH [--format vcf|csv] [--vcard 3.0|4.0] "
               "[--csv-style outlook|google|thunderbird] [--output FILE]";
    }
    QString description() const override {
        return "Writes the contacts of the folder PATH as vCard (vcf; version 3.0, or 4.0 "
               "with --vcard 4.0) or as CSV (csv) with the contacts headings of Outlook "
               "(--csv-style outlook, the default), Google Contacts (google) or Thunderbird "
               "(thunderbird). The format defaults to the output file's extension, else csv "
               "when --csv-style is given, else vcf; without --output the contacts go to "
               "standard output. A regular file is replaced only once it is completely "
               "written; a FIFO or a device is written to. An output that cannot be written "
               "fails the export (exit 3). Items of the folder that are not contacts (mail, "
               "appointments, "
               "...) are left out and each is reported as \"FOLDER: item N (...) is not a "
               "contact, left out\" (exit 1). A folder that does not read whole (a damaged "
               "store file) fails the export before anything is written (exit 5).";
    }
    OptionSpec options() const override {
        return {{"--store", "--folder", "--format", "--vcard", "--output", "--csv-style"}, {}};
    }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "export takes its values as options");
        const FolderArguments target = folderArguments(arguments);
        const QString output = arguments.value("--output");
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
            if (format != "csv")
                throw ToolError(ExitUsage, "--csv-style is for the csv format");
        }
        const QString vcard = arguments.value("--vcard");
        if (!vcard.isEmpty() && vcard != "3.0" && vcard != "4.0")
            throw ToolError(ExitUsage,
                            QString("unknown vCard version \"%1\" (3.0 or 4.0)").arg(vcard));
        if (!vcard.isEmpty() && format != "vcf")
            throw ToolError(ExitUsage, "--vcard is for the vcf format");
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
        QStringList leftOut;
        const QString folderPath = storeOperation([&] {
            auto items = folder->items();
            const int count = items->count();
            for (int i = 1; i <= count; ++i) {
                auto item = items->item(i);
                if (item->itemType() == outlook::ContactItem)
                    records << readItem(*item);
                else
                    leftOut << QString("item %1 (\"%2\", a %3 item) is not a contact")
                                   .arg(i)
                                   .arg(item->subject(), itemTypeName(item->itemType()));
            }
            // What was read is the whole folder only if the folder index that the walk
            // followed lists all its items: a damaged index would leave some out unseen.
            corre::checkFolder(*folder);
            return folder->folderPath();
        });
        const QByteArray data = format == "csv" ? contacts::writeCsv(records, csvStyle)
                                                : contacts::writeVCards(records, version);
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
        if (!leftOut.isEmpty()) {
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
        return ExitOk;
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
