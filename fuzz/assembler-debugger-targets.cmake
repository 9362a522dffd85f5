# The disassemblers: bytes to instructions.
tesk_fuzz_target(disasm-mips SOURCES disasm-mips.cpp LIBS opcodes)
tesk_fuzz_target(disasm-v850 SOURCES disasm-v850.cpp LIBS opcodes32)
tesk_fuzz_target(disasm-m68k SOURCES disasm-m68k.cpp LIBS opcodes32)

# The debugger: its symbol readers on an object file, and its expression
# parsers in every language.
tesk_fuzz_target(brix-symbols SOURCES brix-symbols.cpp LIBS brix)
tesk_fuzz_target(brix-expression SOURCES brix-expression.cpp LIBS brix)

# The configurators: the stack configurator's input parser, and the
# checker's structure-information file with its load module.
tesk_fuzz_target(fuwari-cfg SOURCES fuwari-cfg.cpp LIBS fuwari)
tesk_fuzz_target(rinzo-chk SOURCES rinzo-chk.cpp LIBS rinzo)

# The assemblers on a source, run in process and reset after each run.
tesk_fuzz_target(assembler-mips SOURCES assembler-mips.cpp LIBS zask_mips)
tesk_fuzz_target(assembler-v850 SOURCES assembler-v850.cpp LIBS zask_v850)
