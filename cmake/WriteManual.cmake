# Writes the user's manual, the README as one HTML page, run as
#   cmake -DREADME=README.md -DOUTPUT=MANUAL.html -DTITLE=... [-DCRLF=ON] -P WriteManual.cmake
# cmark-gfm renders the Markdown (with its tables); the pictures the README shows are shipped
# beside the page in docs/, where its links point. CRLF writes Windows line ends.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND cmark-gfm --extension table --extension autolink ${README}
                OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmark-gfm failed on ${README} (${status})")
endif()
set(page "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>${TITLE}</title>\n<style>body{max-width:60em;margin:auto;padding:0 1em;"
         "font-family:sans-serif}pre{background:#f4f4f4;padding:.5em;overflow:auto}"
         "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .4em}"
         "img{max-width:100%}</style>\n</head>\n<body>\n${body}</body>\n</html>\n")
if(CRLF)
  string(REPLACE "\n" "\r\n" page "${page}")
endif()
file(WRITE ${OUTPUT}.new "${page}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
