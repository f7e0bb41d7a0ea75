# The RTF reader of the description view.
quorvel_bench(rtf_bench SOURCES RtfBench.cpp LIBS qv_controls)
