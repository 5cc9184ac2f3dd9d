#!/usr/bin/env python3
"""Writes a C++ source file that holds a file's bytes as an array:

    embed_bytes.py <input> <output.cpp> <namespace> <name>

defines  const unsigned char <name>[];  and  const std::size_t <name>Size;
"""
import os
import sys


def main(source, output, namespace, name):
    with open(source, "rb") as f:
        data = f.read()
    lines = []
    for start in range(0, len(data), 16):
        lines.append("  " + ",".join(str(b) for b in data[start:start + 16]) + ",")
    text = (
        "// Generated from {} at build time; do not edit.\n"
        "#include <cstddef>\n\n"
        "namespace {} {{\n\n"
        "extern const unsigned char {}[];\n"
        "extern const std::size_t {}Size;\n"
        "const unsigned char {}[] = {{\n{}\n  0}};\n"
        "const std::size_t {}Size = {};\n\n"
        "}}  // namespace {}\n"
    ).format(source.replace("\\", "/").split("/")[-1], namespace, name, name, name, "\n".join(lines), name,
             len(data), namespace)
    temporary = output + ".part"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, output)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
