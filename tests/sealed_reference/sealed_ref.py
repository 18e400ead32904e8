#!/usr/bin/env python3
"""Independent reader and writer of sealed files (version 1), for interoperability tests.

Python standard library plus the system libsodium (libsodium.so.23) through ctypes.

    sealed_ref.py seal --password-file PW --name NAME --opslimit T --memlimit-kib M IN OUT
    sealed_ref.py open --password-file PW IN OUTDIR

A password file gives its first line, the line end (LF or CR LF) dropped ('-' reads
standard input). `open` prints the stored name on success; on failure it prints one
line that starts with the verdict (classic, unsupported, wrong password, truncated,
altered, extra bytes, bad name), places nothing and exits with that verdict's code.
"""

import argparse
import ctypes
import ctypes.util
import os
import struct
import sys
import tempfile

MAGIC = bytes([0x89, 0x54, 0x56, 0x52, 0x53, 0x0D, 0x0A, 0x1A])
VERSION = 1
KDF_ARGON2ID13 = 1
CHUNK_LOG2 = 16
CHUNK = 1 << CHUNK_LOG2
TAG = 16
PIECE = CHUNK + TAG
HEADER = 100
MAC_SPAN = 68
NAME_RECORD = 1024
NAME_MAX_BYTES = NAME_RECORD - 2
MIN_FILE = HEADER + NAME_RECORD + TAG
T_MIN, T_MAX = 1, 16
M_MIN_KIB, M_MAX_KIB = 8, 1048576
SALT_BYTES = 16
NONCE_BYTES = 32
KEY_BYTES = 32
LABEL_HEADER = b"tavro sealed 1 header"
LABEL_BODY = b"tavro sealed 1 body"

# Verdicts of the reader: (text, exit code).
CLASSIC = ("classic (no magic)", 10)
UNSUPPORTED = ("unsupported", 11)
WRONG_PASSWORD = ("wrong password", 12)
TRUNCATED = ("truncated", 13)
ALTERED = ("altered", 14)
EXTRA_BYTES = ("extra bytes", 15)
BAD_NAME = ("bad name", 16)


class Verdict(Exception):
    """A file the reader refuses; kind is one of the verdict tuples above."""

    def __init__(self, kind, detail=""):
        super().__init__(kind[0] + (": " + detail if detail else ""))
        self.kind = kind
        self.detail = detail


class Refused(Exception):
    """An input the program refuses before any file is judged (password, name, parameters)."""


# ---------------------------------------------------------------------------
# libsodium

def _load_sodium():
    names = ["libsodium.so.23"]
    found = ctypes.util.find_library("sodium")
    if found:
        names.append(found)
    last = None
    for name in names:
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as e:
            last = e
    else:
        raise SystemExit("sealed_ref: libsodium not found (%s); apt-get install libsodium23" % last)
    c = ctypes
    u8p, ull, sz = c.c_char_p, c.c_ulonglong, c.c_size_t
    lib.sodium_init.restype = c.c_int
    lib.crypto_pwhash_alg_argon2id13.restype = c.c_int
    lib.crypto_pwhash.argtypes = [u8p, ull, u8p, ull, u8p, ull, sz, c.c_int]
    lib.crypto_pwhash.restype = c.c_int
    lib.crypto_generichash.argtypes = [u8p, sz, u8p, ull, u8p, sz]
    lib.crypto_generichash.restype = c.c_int
    lib.crypto_verify_32.argtypes = [u8p, u8p]
    lib.crypto_verify_32.restype = c.c_int
    lib.crypto_aead_chacha20poly1305_ietf_encrypt.argtypes = [
        u8p, c.POINTER(ull), u8p, ull, u8p, ull, u8p, u8p, u8p]
    lib.crypto_aead_chacha20poly1305_ietf_encrypt.restype = c.c_int
    lib.crypto_aead_chacha20poly1305_ietf_decrypt.argtypes = [
        u8p, c.POINTER(ull), u8p, u8p, ull, u8p, ull, u8p, u8p]
    lib.crypto_aead_chacha20poly1305_ietf_decrypt.restype = c.c_int
    lib.randombytes_buf.argtypes = [c.c_void_p, sz]
    lib.randombytes_buf.restype = None
    lib.sodium_version_string.restype = c.c_char_p
    if lib.sodium_init() < 0:
        raise SystemExit("sealed_ref: sodium_init failed")
    return lib


_sodium = None


def sodium():
    global _sodium
    if _sodium is None:
        _sodium = _load_sodium()
    return _sodium


def random_bytes(n):
    buf = ctypes.create_string_buffer(n)
    sodium().randombytes_buf(buf, n)
    return buf.raw


def master_key(password, salt, t, m_kib):
    out = ctypes.create_string_buffer(KEY_BYTES)
    rc = sodium().crypto_pwhash(out, KEY_BYTES, password, len(password), salt, t,
                                m_kib * 1024, sodium().crypto_pwhash_alg_argon2id13())
    if rc != 0:
        raise MemoryError("crypto_pwhash failed (T=%d, m=%d KiB)" % (t, m_kib))
    return out.raw


def keyed_hash(data, key):
    out = ctypes.create_string_buffer(32)
    if sodium().crypto_generichash(out, 32, data, len(data), key, len(key)) != 0:
        raise RuntimeError("crypto_generichash failed")
    return out.raw


def same_32(a, b):
    return sodium().crypto_verify_32(a, b) == 0


def chunk_nonce(i, last):
    return i.to_bytes(11, "big") + (b"\x01" if last else b"\x00")


def seal_chunk(plain, i, last, kb):
    out = ctypes.create_string_buffer(len(plain) + TAG)
    olen = ctypes.c_ulonglong(0)
    rc = sodium().crypto_aead_chacha20poly1305_ietf_encrypt(
        out, ctypes.byref(olen), plain, len(plain), None, 0, None, chunk_nonce(i, last), kb)
    if rc != 0 or olen.value != len(plain) + TAG:
        raise RuntimeError("chunk encryption failed")
    return out.raw


def open_chunk(piece, i, last, kb):
    """The chunk's plain bytes, or None when the piece does not open with this nonce."""
    if len(piece) < TAG + 1:
        return None
    out = ctypes.create_string_buffer(len(piece) - TAG)
    olen = ctypes.c_ulonglong(0)
    rc = sodium().crypto_aead_chacha20poly1305_ietf_decrypt(
        out, ctypes.byref(olen), None, piece, len(piece), None, 0, chunk_nonce(i, last), kb)
    if rc != 0:
        return None
    return out.raw[:olen.value]


# ---------------------------------------------------------------------------
# UTF-8 and names

def utf8_code_points(data):
    """Code points of data if it is UTF-8 as RFC 3629 defines it, else None."""
    out = []
    i, n = 0, len(data)
    while i < n:
        b = data[i]
        if b < 0x80:
            out.append(b)
            i += 1
            continue
        if 0xC2 <= b <= 0xDF:
            need, cp, lo = 1, b & 0x1F, 0x80
        elif 0xE0 <= b <= 0xEF:
            need, cp, lo = 2, b & 0x0F, 0x800
        elif 0xF0 <= b <= 0xF4:
            need, cp, lo = 3, b & 0x07, 0x10000
        else:
            return None  # continuation byte first, C0/C1 (overlong), F5..FF
        if i + need >= n:
            return None  # sequence cut short
        for k in range(1, need + 1):
            c = data[i + k]
            if c & 0xC0 != 0x80:
                return None
            cp = (cp << 6) | (c & 0x3F)
        if cp < lo or 0xD800 <= cp <= 0xDFFF or cp > 0x10FFFF:
            return None
        out.append(cp)
        i += need + 1
    return out


def name_fault(name):
    """Why name (bytes) may not be stored or placed, or None when it is a good name."""
    if not 1 <= len(name) <= NAME_MAX_BYTES:
        return "length %d not in 1..%d" % (len(name), NAME_MAX_BYTES)
    cps = utf8_code_points(name)
    if cps is None:
        return "not UTF-8"
    for cp in cps:
        if cp <= 0x1F or 0x7F <= cp <= 0x9F:
            return "control character U+%04X" % cp
        if cp in (0x2F, 0x5C):
            return "path separator"
    if name in (b".", b".."):
        return "dot name"
    return None


def name_record(name):
    return struct.pack("<H", len(name)) + name + bytes(NAME_RECORD - 2 - len(name))


def parse_name_record(rec, outdir):
    """The stored name of a 1024-byte record; Verdict(BAD_NAME) when it is not one."""
    n = struct.unpack_from("<H", rec, 0)[0]
    if not 1 <= n <= NAME_MAX_BYTES:
        raise Verdict(BAD_NAME, "length %d not in 1..%d" % (n, NAME_MAX_BYTES))
    if any(rec[2 + n:]):
        raise Verdict(BAD_NAME, "padding not zero")
    name = bytes(rec[2:2 + n])
    fault = name_fault(name)
    if fault:
        raise Verdict(BAD_NAME, fault)
    try:
        limit = os.pathconf(outdir, "PC_NAME_MAX")
    except (OSError, ValueError):
        limit = 255
    if len(name) > limit:
        raise Verdict(BAD_NAME, "longer than %d bytes, not writable here" % limit)
    return name


# ---------------------------------------------------------------------------
# Passwords

def password_bytes(raw):
    if not raw:
        raise Refused("empty password")
    if utf8_code_points(raw) is None:
        raise Refused("password is not UTF-8")
    return raw


def read_password_file(path):
    """The first line of path ('-': standard input), its LF or CR LF dropped."""
    if path == "-":
        data = sys.stdin.buffer.readline()
    else:
        with open(path, "rb") as f:
            data = f.readline()
    if data.endswith(b"\n"):
        data = data[:-1]
        if data.endswith(b"\r"):
            data = data[:-1]
    return password_bytes(data)


# ---------------------------------------------------------------------------
# Writer

def check_parameters(t, m_kib):
    if not T_MIN <= t <= T_MAX:
        raise Refused("opslimit %d not in %d..%d" % (t, T_MIN, T_MAX))
    if not M_MIN_KIB <= m_kib <= M_MAX_KIB:
        raise Refused("memlimit %d KiB not in %d..%d" % (m_kib, M_MIN_KIB, M_MAX_KIB))


def header_bytes(t, m_kib, salt, nonce, kh):
    head = (MAGIC + bytes([VERSION, KDF_ARGON2ID13, CHUNK_LOG2, 0])
            + struct.pack("<II", t, m_kib) + salt + nonce)
    assert len(head) == MAC_SPAN
    return head + keyed_hash(head, kh)


def derive(m, nonce):
    return keyed_hash(LABEL_HEADER + nonce, m), keyed_hash(LABEL_BODY + nonce, m)


def seal_stream(password, q_parts, t, m_kib, out, salt=None, nonce=None, key=None):
    """Writes a sealed file of the plain stream Q (an iterable of byte strings) to out."""
    salt = random_bytes(SALT_BYTES) if salt is None else salt
    nonce = random_bytes(NONCE_BYTES) if nonce is None else nonce
    assert len(salt) == SALT_BYTES and len(nonce) == NONCE_BYTES
    m = key if key is not None else master_key(password, salt, t, m_kib)
    kh, kb = derive(m, nonce)
    out.write(header_bytes(t, m_kib, salt, nonce, kh))
    pending = bytearray()
    i = 0
    total = 0
    for part in q_parts:
        pending += part
        total += len(part)
        # keep at least one byte back so the last chunk is always known to be last
        while len(pending) > CHUNK:
            out.write(seal_chunk(bytes(pending[:CHUNK]), i, False, kb))
            del pending[:CHUNK]
            i += 1
    assert total > 0, "the plain stream is never empty"
    out.write(seal_chunk(bytes(pending), i, True, kb))


def seal_file(password, name, src, dst, t, m_kib, salt=None, nonce=None):
    password_bytes(password)
    check_parameters(t, m_kib)
    fault = name_fault(name)
    if fault:
        raise Refused("name refused: " + fault)

    def stream():
        yield name_record(name)
        with open(src, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    return
                yield block

    with open(dst, "xb") as out:
        try:
            seal_stream(password, stream(), t, m_kib, out, salt, nonce)
        except BaseException:
            os.unlink(dst)
            raise


# ---------------------------------------------------------------------------
# Reader

def judge_header(head, file_len_at_least_min):
    """Step 1 and 2 on the first bytes read; returns (T, m) or raises a Verdict."""
    if len(head) < 8 or head[:8] != MAGIC:
        raise Verdict(CLASSIC)
    if not file_len_at_least_min:
        raise Verdict(UNSUPPORTED, "shorter than %d bytes" % MIN_FILE)
    if head[8] != VERSION:
        raise Verdict(UNSUPPORTED, "version %d" % head[8])
    if head[9] != KDF_ARGON2ID13:
        raise Verdict(UNSUPPORTED, "KDF %d" % head[9])
    if head[10] != CHUNK_LOG2:
        raise Verdict(UNSUPPORTED, "log2 chunk size %d" % head[10])
    if head[11] != 0:
        raise Verdict(UNSUPPORTED, "flags %d" % head[11])
    t, m_kib = struct.unpack_from("<II", head, 12)
    if not T_MIN <= t <= T_MAX:
        raise Verdict(UNSUPPORTED, "opslimit %d" % t)
    if not M_MIN_KIB <= m_kib <= M_MAX_KIB:
        raise Verdict(UNSUPPORTED, "memlimit %d KiB" % m_kib)
    return t, m_kib


class Reader:
    """Opens sealed files under one password; caches M by (S, T, m)."""

    def __init__(self, password):
        self.password = password
        self.keys = {}
        self.kdf_runs = 0

    def master(self, salt, t, m_kib):
        k = (salt, t, m_kib)
        if k not in self.keys:
            self.keys[k] = master_key(password_bytes(self.password), salt, t, m_kib)
            self.kdf_runs += 1
        return self.keys[k]

    def open_stream(self, f, make_sink, outdir):
        """Checks f; writes its plain bytes to make_sink(), called once the first chunk opened; returns the name."""
        first = f.read(MIN_FILE)
        t, m_kib = judge_header(first, len(first) >= MIN_FILE)
        salt = first[20:36]
        nonce = first[36:68]
        m = self.master(salt, t, m_kib)
        kh, kb = derive(m, nonce)
        if not same_32(keyed_hash(first[:MAC_SPAN], kh), first[MAC_SPAN:HEADER]):
            raise Verdict(WRONG_PASSWORD)

        buf = bytearray(first[HEADER:])
        eof = False

        def fill():
            nonlocal eof
            # hold one piece plus one byte, so a piece is known to be the last or not
            while not eof and len(buf) <= PIECE:
                more = f.read(1 << 20)
                if not more:
                    eof = True
                else:
                    buf.extend(more)

        i = 0
        record = None
        sink = None
        while True:
            fill()
            piece = bytes(buf[:PIECE])
            del buf[:PIECE]
            last = eof and not buf
            plain = open_chunk(piece, i, last, kb)
            if plain is None:
                other = open_chunk(piece, i, not last, kb)
                if other is not None and not last:
                    raise Verdict(EXTRA_BYTES, "after chunk %d" % i)
                if other is not None and last:
                    raise Verdict(TRUNCATED, "chunk %d is not the last" % i)
                if last and len(piece) < TAG + 1:
                    raise Verdict(TRUNCATED, "last piece of %d bytes" % len(piece))
                raise Verdict(ALTERED, "chunk %d" % i)
            if record is None:
                # the length check leaves a first piece of at least 1024 + 16 bytes
                assert len(plain) >= NAME_RECORD
                record = plain[:NAME_RECORD]
                plain = plain[NAME_RECORD:]
                sink = make_sink()
            sink.write(plain)
            i += 1
            if last:
                break
        return parse_name_record(record, outdir)

    def open_file(self, src, outdir):
        """Opens src into outdir/<stored name>; nothing is placed unless every check passed."""
        tmp, sinks = [], []

        def make_sink():
            fd, path = tempfile.mkstemp(prefix=".sealed_ref.", dir=outdir)
            tmp.append(path)
            sinks.append(os.fdopen(fd, "wb"))
            return sinks[0]

        try:
            with open(src, "rb") as f:
                try:
                    name = self.open_stream(f, make_sink, outdir)
                finally:
                    for sink in sinks:
                        sink.close()
            # link, not rename: an existing file of that name is never replaced
            os.link(tmp[0], os.path.join(os.fsencode(outdir), name))
            return name
        finally:
            for path in tmp:
                os.unlink(path)


# ---------------------------------------------------------------------------
# Command line

def main(argv=None):
    ap = argparse.ArgumentParser(prog="sealed_ref.py", description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("seal", help="write a sealed file of IN's bytes")
    s.add_argument("--password-file", required=True)
    s.add_argument("--name", help="stored name (default: IN's last path component)")
    s.add_argument("--opslimit", type=int, default=3)
    s.add_argument("--memlimit-kib", type=int, default=262144)
    s.add_argument("--salt-hex", help="fixed 16-byte salt (vectors only)")
    s.add_argument("--nonce-hex", help="fixed 32-byte file nonce (vectors only)")
    s.add_argument("input")
    s.add_argument("output")
    o = sub.add_parser("open", help="check a sealed file and place its bytes in OUTDIR")
    o.add_argument("--password-file", required=True)
    o.add_argument("input")
    o.add_argument("outdir")
    a = ap.parse_args(argv)

    try:
        password = read_password_file(a.password_file)
    except Refused as e:
        print("refused: %s" % e)
        return 2

    if a.cmd == "seal":
        salt = bytes.fromhex(a.salt_hex) if a.salt_hex else None
        nonce = bytes.fromhex(a.nonce_hex) if a.nonce_hex else None
        if (salt is not None and len(salt) != SALT_BYTES) or (nonce is not None and len(nonce) != NONCE_BYTES):
            print("refused: salt must be 16 bytes and nonce 32 bytes")
            return 2
        try:
            name = a.name if a.name is not None else os.path.basename(a.input)
            seal_file(password, os.fsencode(name), a.input, a.output,
                      a.opslimit, a.memlimit_kib, salt, nonce)
        except Refused as e:
            print("refused: %s" % e)
            return 2
        except FileExistsError:
            print("refused: %s exists" % a.output)
            return 2
        return 0

    try:
        name = Reader(password).open_file(a.input, a.outdir)
    except Verdict as v:
        print(str(v))
        return v.kind[1]
    except FileExistsError:
        print("refused: output exists in %s" % a.outdir)
        return 2
    sys.stdout.buffer.write(name + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
