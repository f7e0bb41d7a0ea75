# The MIME decoder, the line codecs, address parsing, header words, and messages
# written and read back.
quorvel_fuzz(fuzz_mail_decoder mail_decoder_fuzz.cpp)
target_link_libraries(fuzz_mail_decoder PRIVATE qv_mail)
quorvel_fuzz(fuzz_mail_line_codecs mail_line_codecs_fuzz.cpp)
target_link_libraries(fuzz_mail_line_codecs PRIVATE qv_mail)
quorvel_fuzz(fuzz_mail_parse_address mail_parse_address_fuzz.cpp)
target_link_libraries(fuzz_mail_parse_address PRIVATE qv_mail)
quorvel_fuzz(fuzz_mail_header_words mail_header_words_fuzz.cpp)
target_link_libraries(fuzz_mail_header_words PRIVATE qv_mail)
quorvel_fuzz(fuzz_mail_roundtrip mail_roundtrip_fuzz.cpp)
target_link_libraries(fuzz_mail_roundtrip PRIVATE qv_mail)
