# Turns data/nicknames.csv into a C++ source holding its text, so that the program needs
# no data file at run time. Called with -DIN=... -DOUT=...
file(READ ${IN} content)
string(REPLACE "\r" "" content "${content}")
file(WRITE ${OUT}.tmp "// Generated from search/similar/data/nicknames.csv; do not edit.\n"
    "namespace twsp::similar::detail {\nextern const char nicknameCsv[];\n"
    "const char nicknameCsv[] = R\"csv(${content})csv\";\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
