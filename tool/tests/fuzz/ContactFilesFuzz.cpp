// Fuzz targets for the contact file readers: any bytes are read without a crash, and
// what was read is written and read back.
#include "Csv.h"
#include "VCard.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace twsp::contacts;

namespace {

void readWriteRead(const QByteArray& data) {
#if defined(TWSP_FUZZ_VCARD)
    const ParseResult read = readVCards(data);
    if (!read.records.isEmpty()) {
        readVCards(writeVCards(read.records));
        readVCards(writeVCards(read.records, VCardVersion::V40));
    }
#else
    const ParseResult read = readCsv(data);
    if (!read.records.isEmpty())
        for (const CsvStyle style : {CsvStyle::Outlook, CsvStyle::Google, CsvStyle::Thunderbird})
            readCsv(writeCsv(read.records, style));
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readWriteRead(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
