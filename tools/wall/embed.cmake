# Writes OUT, a C++ file defining <NAMESPACE>::<NAME> (wall::<NAME> unless
# NAMESPACE is given) as the text of IN (cmake -P).
if(NOT NAMESPACE)
  set(NAMESPACE wall)
endif()
file(READ "${IN}" text)
set(delim "molvan_page")
string(FIND "${text}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing mark")
endif()
file(WRITE "${OUT}.tmp" "// Made from ${IN} by embed.cmake.\nnamespace ${NAMESPACE} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"${delim}(${text})${delim}\";\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
