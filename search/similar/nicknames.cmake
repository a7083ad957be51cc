# Turns data/nicknames.csv into a C++ source holding its lines, so that the program needs
# no data file at run time. One string literal per line: compilers limit the length of
# a single literal. Called with -DIN=... -DOUT=...
file(STRINGS ${IN} lines)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
    string(REPLACE "\r" "" line "${line}")
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(APPEND body "    \"${line}\",\n")
    math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from search/similar/data/nicknames.csv; do not edit.\n"
    "#include <cstddef>\n\n"
    "namespace twsp::similar::detail {\n"
    "extern const char* const nicknameLines[];\nextern const std::size_t nicknameLineCount;\n"
    "const char* const nicknameLines[] = {\n${body}};\n"
    "const std::size_t nicknameLineCount = ${count};\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
