# Writes OUT, a C++ file defining wall::<NAME> as the text of IN (cmake -P).
file(READ "${IN}" text)
set(delim "molvan_page")
string(FIND "${text}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing mark")
endif()
file(WRITE "${OUT}.tmp" "// Made from ${IN} by embed.cmake.\nnamespace wall {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"${delim}(${text})${delim}\";\n}  // namespace wall\n")
file(RENAME "${OUT}.tmp" "${OUT}")
