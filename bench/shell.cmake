# Blowfish deciphering of the full archive.
quorvel_bench(blowfish_bench SOURCES BlowfishBench.cpp LIBS qv_shell)
