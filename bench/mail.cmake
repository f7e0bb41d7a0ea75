# Decoding a 10 MiB multipart message.
quorvel_bench(mime_decode_bench SOURCES mime_decode_bench.cpp LIBS qv_mail)
