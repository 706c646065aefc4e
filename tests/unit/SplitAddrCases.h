// The address splitter's cases, shared by the tests of the portable core and
// of the DLL's export. GBK bytes are written as escapes; FW is the full-width
// comma that separates the source fields.
#pragma once

#include <cstddef>

#define FW "\xA3\xAC"

struct SplitAddrCase {
  const char *What;
  const char *Src; // null stands for a null source pointer
  bool Ok;
  const char *Line; // the output line without its zero byte; unused when !Ok
};

inline const SplitAddrCase SplitAddrCases[] = {
    // The table of parts of field 4.
    {"four parts", "a" FW "b" FW "c" FW "w x y z" FW "e", true, "a,b,c,w,x,y,z,e"},
    {"six parts join from the fourth", "a" FW "b" FW "c" FW "u v w x y z" FW "e", true,
     "a,b,c,u,v,w,xyz,e"},
    {"three parts", "a" FW "b" FW "c" FW "x y z" FW "e", true, "a,b,c,x,y,,z,e"},
    {"two parts", "a" FW "b" FW "c" FW "y z" FW "e", true, "a,b,c,y,,,z,e"},
    {"one part", "a" FW "b" FW "c" FW "d" FW "e", true, "a,b,c,,,,d,e"},
    {"fields after the fifth dropped", "a" FW "b" FW "c" FW "d" FW "e" FW "f" FW "g", true,
     "a,b,c,,,,d,e"},
    {"empty pieces do not count", FW FW "a" FW "b" FW FW "c" FW "d" FW "e" FW, true,
     "a,b,c,,,,d,e"},
    {"four fields", "a" FW "b" FW "c" FW "d", false, nullptr},
    {"empty text", "", false, nullptr},
    {"null source", nullptr, false, nullptr},
    {"only separators", FW FW FW FW FW FW, false, nullptr},
    {"ASCII commas separate nothing", "a,b,c,d,e", false, nullptr},

    // Spaces and other blanks in field 4.
    {"several spaces are one separator", "a" FW "b" FW "c" FW "x   y" FW "e", true,
     "a,b,c,x,,,y,e"},
    {"a tab divides nothing", "a" FW "b" FW "c" FW "x\ty" FW "e", true, "a,b,c,,,,x\ty,e"},
    {"a full-width space divides nothing", "a" FW "b" FW "c" FW "x\xA1\xA1y" FW "e", true,
     "a,b,c,,,,x\xA1\xA1y,e"},
    {"a tab stays inside a part", "a" FW "b" FW "c" FW "x\ty z" FW "e", true, "a,b,c,x\ty,,,z,e"},
    {"one word after two spaces stays untrimmed", "a" FW "b" FW "c" FW "  w" FW "e", true,
     "a,b,c,,,,  w,e"},
    {"one word between blanks stays untrimmed", "a" FW "b" FW "c" FW "\t w \r" FW "e", true,
     "a,b,c,,,,\t w \r,e"},
    {"only spaces", "a" FW "b" FW "c" FW "   " FW "e", true, "a,b,c,,,,   ,e"},
    {"spaces around two parts disappear", "a" FW "b" FW "c" FW "  x y  " FW "e", true,
     "a,b,c,x,,,y,e"},
    {"blanks around four parts disappear", "a" FW "b" FW "c" FW "\x01 w x y z\n" FW "e", true,
     "a,b,c,w,x,y,z,e"},

    // The other fields are used as they stand.
    {"other fields keep their spaces", " a " FW "  " FW "c " FW "d" FW " e ", true,
     " a ,  ,c ,,,,d, e "},
    {"ASCII commas pass through", "a,1" FW "b" FW "c" FW "d" FW "e,2", true, "a,1,b,c,,,,d,e,2"},
    {"Chinese text passes through",
     "\xD6\xD0\xB9\xFA" FW "\xB1\xB1\xBE\xA9" FW "c" FW "x \xC2\xB7" FW "e", true,
     "\xD6\xD0\xB9\xFA,\xB1\xB1\xBE\xA9,c,x,,,\xC2\xB7,e"},
    // A trail byte 0xA3 followed by a lead byte 0xAC is taken for a separator.
    {"separator across two characters", "a" FW "b" FW "c\xB0\xA3\xAC\xB0q" FW "e" FW "f", true,
     "a,b,c\xB0,,,,\xB0q,e"},
};
