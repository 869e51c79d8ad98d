#!/usr/bin/env python3
"""Fails when a library exports a name that could clash with a program's own.

Every global symbol a library defines must be one of the system's prefixed names (Ry...,
Ryl..., RY_..., Tev..., vornex_...) or C++ inside namespace vornex. Instantiations of the
standard library's templates (and of the header-only nlohmann::json), and the type information, virtual tables and guard variables
of our own types, are the compiler's and are let through.
Usage: check_symbols.py NM LIBRARY...   (check_symbols.py --self-test checks the rules)"""
import re
import subprocess
import sys

PREFIXED = re.compile(r"^(Ry|RY_|Tev|vornex_)")
# References the compiler makes to its own exception data (hidden, one per program).
COMPILER_REFERENCE = re.compile(r"^DW\.ref\.")
# C++ names of ours, and of the standard library's templates (and nlohmann::json's, a
# header-only library whose inline code every user instantiates) instantiated for us. A
# template function's symbol starts with its result type ("void std::vector<...>::...").
NAMESPACED = re.compile(r"^(?:[\w:<>,\s\*&]*?[\s\*&])?(?:vornex|std|__gnu_cxx|__cxxabiv1|nlohmann)::")
COMPILER = re.compile(r"^(typeinfo for |typeinfo name for |vtable for |VTT for |"
                      r"construction vtable for |guard variable for |"
                      r"non-virtual thunk to |virtual thunk to |"
                      r"transaction clone for |TLS init function for |"
                      r"TLS wrapper function for )(.*)$")
# Types of the standard library (their type information may be emitted by us).
STANDARD_TYPE = re.compile(r"^(std|__gnu_cxx|nlohmann)::")


# The standard library's placement new and delete, emitted where they are not inlined
# (debug builds).
PLACEMENT_NEW = re.compile(r"^operator (new(\[\])?\(unsigned long, void\*\)|"
                           r"delete(\[\])?\(void\*, void\*\))$")
# A template function that returns a reference to an array: "char const (&std::forward<...>".
ARRAY_RESULT = re.compile(r"^[\w\s]+\(&")


def strip_decltype(name):
    """A template function whose result type is a decltype(...) expression: the rest."""
    if not name.startswith("decltype ("):
        return name
    depth = 0
    for i, c in enumerate(name):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return name[i + 1:].lstrip()
    return name


# AddressSanitizer's marker beside each global variable, named after it (nm leaves the
# variable's name mangled there).
ASAN_MARKER = "__odr_asan."


def allowed(name):
    if PLACEMENT_NEW.match(name):
        return True
    if name.startswith(ASAN_MARKER):
        inner = name[len(ASAN_MARKER):]
        return bool(PREFIXED.match(inner) or inner.startswith("_ZN6vornex"))
    name = ARRAY_RESULT.sub("", strip_decltype(name))
    m = COMPILER.match(name)
    if m:
        inner = m.group(2)
        return bool(NAMESPACED.match(inner) or STANDARD_TYPE.match(inner) or
                    PREFIXED.match(inner))
    return bool(PREFIXED.match(name) or NAMESPACED.match(name) or COMPILER_REFERENCE.match(name))


def main(nm, libraries):
    faults = []
    for library in libraries:
        out = subprocess.run([nm, "-g", "--defined-only", "-C", library], check=True,
                             capture_output=True, text=True).stdout
        member = ""
        for line in out.splitlines():
            if line.endswith(":"):
                member = line[:-1]
                continue
            parts = line.split(" ", 2)
            if len(parts) < 3:
                continue
            name = parts[2]
            if not allowed(name):
                faults.append(f"{library.rsplit('/', 1)[-1]}({member}): {name}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} exported name(s) neither prefixed nor in namespace vornex")
        return 1
    print(f"every exported name of {len(libraries)} libraries is prefixed or namespaced")
    return 0


# Names as nm -C shows them, and whether a library may export them.
SELF_TEST = [
    ("RyMalloc(int)", True),
    ("Ry_profile", True),
    ("TevFindObject(TEVTREE*, char const*, char const*, char const*, unsigned int, short)", True),
    ("vornex::camera::readBits(int, vornex::camera::bitStruct*, int*)", True),
    ("vornex::convert::binrep_descriptions", True),
    ("void std::vector<int, std::allocator<int> >::_M_realloc_insert<int>(int&&)", True),
    ("unsigned char* vornex::detail::pick<int>(int)", True),
    ("typeinfo for vornex::FileCloser", True),
    ("vtable for std::bad_alloc", True),
    ("nlohmann::json_abi_v3_11_2::detail::exception::what() const", True),
    ("typeinfo for nlohmann::json_abi_v3_11_2::detail::type_error", True),
    ("char const (&std::forward<char const (&) [17]>(std::remove_reference<char const (&) "
     "[17]>::type&)) [17]", True),
    ("operator delete(void*, void*)", True),
    ("char const (&pick<char const (&) [3]>(char const (&) [3])) [3]", False),
    ("DW.ref.__gxx_personality_v0", True),
    ("operator new(unsigned long, void*)", True),
    ("operator delete(void*, void*)", True),
    ("decltype (::new ((void*)(0)) char((declval<char&>)())) std::construct_at<char, char&>"
     "(char*, char&)", True),
    ("__odr_asan.Ry_profile", True),
    ("__odr_asan._ZN6vornex7convert19binrep_descriptionsE", True),
    ("__odr_asan.binrep_descriptions", False),
    ("operator new(unsigned long)", False),
    ("operator delete(void*)", False),
    ("decltype (0) pick<int>(int)", False),
    ("reorder(short*)", False),
    ("readBits(int, vornex::camera::bitStruct*, int*)", False),
    ("binrep_descriptions", False),
    ("int pick<vornex::FileCloser>(vornex::FileCloser)", False),
    ("TrimChar(char*, char)", False),
    ("typeinfo for Frame", False),
    ("decodeTable(int)", False),
]


def self_test():
    wrong = [(name, want) for name, want in SELF_TEST if allowed(name) != want]
    for name, want in wrong:
        print(f"{name}: {'should pass' if want else 'should be refused'}")
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1], sys.argv[2:]))
