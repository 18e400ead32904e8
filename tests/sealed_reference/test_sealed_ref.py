#!/usr/bin/env python3
"""Self-test of the sealed-file reference: round trips around every chunk boundary and each verdict.

Run: python3 tests/sealed_reference/test_sealed_ref.py   (standard library + libsodium.so.23)
"""

import ctypes
import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sealed_ref as sr  # noqa: E402

PW = "pässwörd long enough to pass sixteen bytes".encode("utf-8")
SALT = bytes(range(16))
T, M = 1, 8
CHUNK = 65536
PIECE = CHUNK + 16


def payload(n, seed=7):
    # cheap, position-dependent bytes so a moved chunk can never look right
    out = bytearray(n)
    x = seed
    for i in range(0, n, 4):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i:i + 4] = x.to_bytes(4, "little")[:n - i]
    return bytes(out)


def seal_q(q, password=PW, salt=SALT, nonce=None, t=T, m=M):
    buf = io.BytesIO()
    sr.seal_stream(password, [q], t, m, buf, salt, nonce)
    return buf.getvalue()


def seal_plain(data, name=b"plain.bin", **kw):
    return seal_q(sr.name_record(name) + data, **kw)


def raw_record(n, body):
    """A name record with n stored as given and body written after it, zero-padded."""
    rec = struct.pack("<H", n) + body
    return rec + bytes(1024 - len(rec))


def remac(blob, password=PW):
    """Recomputes the header MAC after header bytes were changed (a writer holding the key)."""
    t, m = struct.unpack_from("<II", blob, 12)
    mk = sr.master_key(password, blob[20:36], t, m)
    kh, _ = sr.derive(mk, blob[36:68])
    return blob[:68] + hashlib.blake2b(blob[:68], key=kh, digest_size=32).digest() + blob[100:]


def expected_len(L):
    q = 1024 + L
    return 100 + q + 16 * (-(-q // CHUNK))


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def tearDown(self):
        self.tmp.cleanup()

    def open_blob(self, blob, password=PW, reader=None):
        """(verdict kind or None, name, bytes placed); checks nothing is left behind on refusal."""
        src = os.path.join(self.dir, "in.cpy")
        with open(src, "wb") as f:
            f.write(blob)
        reader = reader or sr.Reader(password)
        try:
            name = reader.open_file(src, self.out)
        except sr.Verdict as v:
            self.assertEqual(os.listdir(self.out), [], "output placed despite %s" % v)
            return v.kind, None, None
        path = os.path.join(os.fsencode(self.out), name)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        self.assertEqual(os.listdir(self.out), [])
        return None, name, data

    def assertVerdict(self, blob, kind, msg=None, **kw):
        got = self.open_blob(blob, **kw)[0]
        self.assertEqual(got, kind, msg)


class Primitives(Case):
    def test_aead_binding_matches_rfc8439_vector(self):
        lib = sr.sodium()
        key = bytes(range(0x80, 0xA0))
        nonce = bytes.fromhex("070000004041424344454647")
        aad = bytes.fromhex("50515253c0c1c2c3c4c5c6c7")
        plain = (b"Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
                 b"for the future, sunscreen would be it.")
        out = ctypes.create_string_buffer(len(plain) + 16)
        olen = ctypes.c_ulonglong()
        lib.crypto_aead_chacha20poly1305_ietf_encrypt(out, ctypes.byref(olen), plain, len(plain),
                                                      aad, len(aad), None, nonce, key)
        self.assertEqual(out.raw[:8].hex(), "d31a8d34648e60db")
        self.assertEqual(out.raw[-16:].hex(), "1ae10b594f09e26a7e902ecbd0600691")

    def test_keyed_hash_is_blake2b(self):
        key = bytes(range(32))
        for data in (b"", b"abc", bytes(200)):
            self.assertEqual(sr.keyed_hash(data, key), hashlib.blake2b(data, key=key, digest_size=32).digest())

    def test_utf8_validator_agrees_with_strict_codec(self):
        samples = [b"", b"a", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf",
                   b"\xc0\xaf", b"\xc1\xbf", b"\xe0\x80\xaf", b"\xe0\x9f\xbf", b"\xf0\x80\x80\xaf",
                   b"\xf0\x8f\xbf\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xed\x9f\xbf", b"\xee\x80\x80",
                   b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xff", b"\x80", b"\xe2\x82", b"\xc3",
                   b"a\xc3\x28", b"\xef\xbf\xbf", b"\xef\xbb\xbf"]
        samples += [bytes([a, b]) for a in range(0xC0, 0x100, 3) for b in range(0x70, 0xD0, 7)]
        samples += [bytes([0xE0 | (a & 0xF), b, 0x80]) for a in range(16) for b in range(0x70, 0xD0, 5)]
        samples += [bytes([0xF0 | (a & 0x7), b, 0x80, 0x80]) for a in range(8) for b in range(0x70, 0xD0, 5)]
        for s in samples:
            try:
                want = [ord(c) for c in s.decode("utf-8", "strict")]
            except UnicodeDecodeError:
                want = None
            self.assertEqual(sr.utf8_code_points(s), want, s.hex())


class Layout(Case):
    def test_header_fields_keys_and_nonces_are_as_laid_out(self):
        nonce = bytes(range(100, 132))
        data = payload(CHUNK)  # Q = 66560: a full chunk 0 and a 1024-byte last chunk
        blob = seal_plain(data, b"x", nonce=nonce, t=2, m=16)
        self.assertEqual(blob[:8], bytes.fromhex("89 54 56 52 53 0D 0A 1A"))
        self.assertEqual(blob[8:12], bytes([1, 1, 16, 0]))
        self.assertEqual(blob[12:16], (2).to_bytes(4, "little"))
        self.assertEqual(blob[16:20], (16).to_bytes(4, "little"))
        self.assertEqual(blob[20:36], SALT)
        self.assertEqual(blob[36:68], nonce)
        mk = sr.master_key(PW, SALT, 2, 16)
        kh = hashlib.blake2b(b"tavro sealed 1 header" + nonce, key=mk, digest_size=32).digest()
        kb = hashlib.blake2b(b"tavro sealed 1 body" + nonce, key=mk, digest_size=32).digest()
        self.assertEqual(blob[68:100], hashlib.blake2b(blob[:68], key=kh, digest_size=32).digest())
        self.assertEqual(len(blob), expected_len(len(data)))
        c0, c1 = blob[100:100 + PIECE], blob[100 + PIECE:]
        n0 = bytes(11) + b"\x00"
        n1 = bytes(10) + b"\x01" + b"\x01"
        q = sr.name_record(b"x") + data
        self.assertEqual(self._open(c0, n0, kb), q[:CHUNK])
        self.assertEqual(self._open(c1, n1, kb), q[CHUNK:])
        self.assertEqual(q[:4], b"\x01\x00x\x00")

    @staticmethod
    def _open(c, nonce, key):
        out = ctypes.create_string_buffer(len(c))
        olen = ctypes.c_ulonglong()
        rc = sr.sodium().crypto_aead_chacha20poly1305_ietf_decrypt(out, ctypes.byref(olen), None, c, len(c),
                                                                   None, 0, nonce, key)
        return out.raw[:olen.value] if rc == 0 else None

    def test_round_trip_around_every_chunk_boundary(self):
        lengths = [0, 1, 1000]
        for k in (1, 2):
            for d in (-1, 0, 1):
                lengths.append(k * CHUNK - 1024 + d)
        for L in lengths:
            data = payload(L, seed=L)
            blob = seal_plain(data, b"file-%d" % L, nonce=None)
            self.assertEqual(len(blob), expected_len(L), L)
            kind, name, got = self.open_blob(blob)
            self.assertIsNone(kind, L)
            self.assertEqual(name, b"file-%d" % L)
            self.assertEqual(got, data, L)

    def test_largest_accepted_parameters_pass_the_judge(self):
        head = bytearray(seal_plain(b"")[:sr.MIN_FILE])
        for t, m in ((1, 8), (16, 8), (1, 1048576), (16, 1048576)):
            head[12:20] = struct.pack("<II", t, m)
            self.assertEqual(sr.judge_header(bytes(head), True), (t, m))
        blob = seal_plain(b"abc", t=16)
        self.assertEqual(self.open_blob(blob)[2], b"abc")

    def test_reader_runs_the_kdf_once_per_salt_and_parameters(self):
        r = sr.Reader(PW)
        for i in range(3):
            self.assertIsNone(self.open_blob(seal_plain(b"%d" % i), reader=r)[0])
        self.assertEqual(r.kdf_runs, 1)
        self.open_blob(seal_plain(b"z", salt=bytes(16)), reader=r)
        self.assertEqual(r.kdf_runs, 2)


class Verdicts(Case):
    @classmethod
    def setUpClass(cls):
        # chunks of 65536, 65536 and 500 plain bytes
        cls.three = seal_plain(payload(2 * CHUNK - 1024 + 500))
        # chunks of 65536 and 65536: the last chunk is full
        cls.full = seal_plain(payload(2 * CHUNK - 1024))
        cls.four = seal_plain(payload(4 * CHUNK - 1024 + 3))

    def test_short_or_foreign_start_is_classic(self):
        for blob in (b"", b"\x89TVRS\r\n", self.three[:7], b"x" + self.three[1:], b"plain text file"):
            self.assertVerdict(blob, sr.CLASSIC, blob[:8])

    def test_header_byte_flips(self):
        for off in range(100):
            for bit in (0x01, 0x02, 0x80):
                blob = bytearray(self.three)
                blob[off] ^= bit
                t, m = struct.unpack_from("<II", blob, 12)
                if off < 8:
                    want = sr.CLASSIC
                elif off < 12 or not (1 <= t <= 16 and 8 <= m <= 1048576):
                    want = sr.UNSUPPORTED
                else:
                    want = sr.WRONG_PASSWORD
                if m > 70000 and want == sr.WRONG_PASSWORD:
                    continue  # a slow key; the smaller flips cover the same path
                self.assertVerdict(bytes(blob), want, "offset %d bit %#x" % (off, bit))

    def test_wrong_password(self):
        for pw in (b"other", PW[:16], PW + b"x", PW[:-1]):
            self.assertVerdict(self.three, sr.WRONG_PASSWORD, pw, password=pw)

    def test_unsupported_fields_are_judged_before_any_key(self):
        cases = [(8, 2), (8, 0), (9, 0), (9, 2), (10, 15), (10, 17), (11, 1), (11, 0x80)]
        for off, val in cases:
            blob = bytearray(self.three)
            blob[off] = val
            for b in (bytes(blob), remac(bytes(blob))):
                r = sr.Reader(PW)
                self.assertEqual(self.open_blob(b, reader=r)[0], sr.UNSUPPORTED, (off, val))
                self.assertEqual(r.kdf_runs, 0)
        for t, m in ((0, 8), (17, 8), (0xFFFFFFFF, 8), (1, 7), (1, 0), (1, 1048577), (1, 0xFFFFFFFF)):
            blob = bytearray(self.three)
            blob[12:20] = struct.pack("<II", t, m)
            r = sr.Reader(PW)
            self.assertEqual(self.open_blob(bytes(blob), reader=r)[0], sr.UNSUPPORTED, (t, m))
            self.assertEqual(r.kdf_runs, 0)

    def test_files_shorter_than_header_name_and_tag_are_unsupported(self):
        for n in (8, 9, 100, 1139):
            r = sr.Reader(PW)
            self.assertEqual(self.open_blob(self.three[:n], reader=r)[0], sr.UNSUPPORTED, n)
            self.assertEqual(r.kdf_runs, 0)

    def test_changed_body_bytes_are_altered(self):
        L = len(self.three)
        for off in (100, 100 + 2, 100 + 1030, 100 + PIECE - 1, 100 + PIECE, 100 + PIECE + 40000,
                    100 + 2 * PIECE, L - 17, L - 16, L - 1):
            blob = bytearray(self.three)
            blob[off] ^= 0x40
            self.assertVerdict(bytes(blob), sr.ALTERED, off)

    def test_cuts(self):
        L = len(self.three)
        cases = [
            (100 + PIECE, sr.TRUNCATED),          # at the boundary after chunk 0
            (100 + 2 * PIECE, sr.TRUNCATED),      # at the boundary before the last chunk
            (100 + 2 * PIECE + 1, sr.TRUNCATED),  # last piece shorter than 17 bytes
            (100 + 2 * PIECE + 16, sr.TRUNCATED),
            (100 + 2 * PIECE + 17, sr.ALTERED),   # a last piece that could be a chunk but opens with neither flag
            (L - 1, sr.ALTERED),
            (100 + PIECE + 5000, sr.ALTERED),     # inside a full chunk
            (1140, sr.ALTERED),                   # first piece cut short
            (100 + PIECE - 1, sr.ALTERED),
        ]
        for n, want in cases:
            self.assertVerdict(self.three[:n], want, n)
        self.assertVerdict(self.full[:100 + PIECE], sr.TRUNCATED)
        self.assertVerdict(self.full[:100 + PIECE + 16], sr.TRUNCATED)

    def test_appended_bytes(self):
        for extra in (b"\x00", bytes(16), bytes(17), payload(1000), payload(PIECE), payload(PIECE + 3)):
            self.assertVerdict(self.full + extra, sr.EXTRA_BYTES, len(extra))
        # a short last chunk with bytes after it no longer opens at all
        for extra in (b"\x00", bytes(16), payload(PIECE)):
            self.assertVerdict(self.three + extra, sr.ALTERED, len(extra))
        # a one-chunk file whose only chunk is full, followed by a well-formed chunk of the same file
        one = seal_plain(payload(CHUNK - 1024))
        self.assertVerdict(one + one[100:], sr.EXTRA_BYTES)

    def test_reordered_duplicated_and_spliced_chunks(self):
        head, body = self.four[:100], self.four[100:]
        c = [body[i:i + PIECE] for i in range(0, len(body), PIECE)]
        self.assertEqual(len(c), 5)
        for order in ([1, 0, 2, 3, 4], [0, 2, 1, 3, 4], [0, 1, 3, 2, 4], [0, 1, 2, 4, 3],
                      [0, 1, 1, 3, 4], [0, 0, 2, 3, 4], [0, 1, 2, 3, 3, 4], [0, 2, 3, 4], [0, 1, 2, 4]):
            self.assertVerdict(head + b"".join(c[i] for i in order), sr.ALTERED, order)
        self.assertVerdict(head + b"".join(c[:4]), sr.TRUNCATED)
        # same password and salt, another file nonce: its header still passes, its chunks do not
        other = seal_plain(payload(4 * CHUNK - 1024 + 3))
        self.assertEqual(other[:36], self.four[:36])
        self.assertVerdict(other[:100] + body, sr.ALTERED)
        self.assertVerdict(head + other[100:100 + PIECE] + b"".join(c[1:]), sr.ALTERED)

    def test_bad_name_records(self):
        bad = [
            raw_record(0, b""),
            raw_record(1023, b"a" * 1022),
            raw_record(0xFFFF, b"a"),
            raw_record(1, b"ab"),                      # padding not zero right after the name
            raw_record(3, b"abc")[:-1] + b"\x01",      # last padding byte
            raw_record(1022, b"a" * 1022),             # valid, but longer than a name may be here
            raw_record(256, b"a" * 256),
        ]
        for body in (b"\xc0\xaf", b"\xe0\x80\xaf", b"\xf0\x80\x80\xaf", b"\xed\xa0\x80", b"\xed\xbf\xbf",
                     b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xff", b"\x80", b"a\xe2\x82", b"\xc3",
                     b"\x00", b"a\x00b", b"\x1f", b"\x7f", b"\xc2\x80", b"\xc2\x9f", b"\n", b"a/b", b"/",
                     b"a\\b", b".", b".."):
            bad.append(raw_record(len(body), body))
        for rec in bad:
            self.assertVerdict(seal_q(rec + b"data"), sr.BAD_NAME, rec[:12])
        good = [b"a", b"...", b". ", b"\xc3\xa9t\xc3\xa9", b"\xc2\xa0", b"\xc2\xa0\xe2\x82\xac", b"\xef\xbf\xbf",
                b"\xf4\x8f\xbf\xbf", b"\xf0\x9f\x98\x80", b"a" * 255, b"-n", b"name with spaces", b"\xed\x9f\xbf"]
        for name in good:
            kind, got, data = self.open_blob(seal_q(sr.name_record(name) + b"data"))
            self.assertIsNone(kind, name)
            self.assertEqual((got, data), (name, b"data"))

    def test_chunks_are_judged_before_the_name(self):
        blob = bytearray(seal_q(raw_record(1, b"ab") + payload(CHUNK)))
        self.assertVerdict(bytes(blob), sr.BAD_NAME)
        blob[-1] ^= 1
        self.assertVerdict(bytes(blob), sr.ALTERED)
        self.assertVerdict(bytes(blob[:100 + PIECE]), sr.TRUNCATED)

    def test_writer_refuses_bad_names_passwords_and_parameters(self):
        src = os.path.join(self.dir, "src")
        open(src, "wb").close()
        dst = os.path.join(self.dir, "dst")
        for name in (b"", b".", b"..", b"a/b", b"a\\b", b"\xff", b"\x01", b"\xc2\x85", b"a" * 1023):
            with self.assertRaises(sr.Refused, msg=name):
                sr.seal_file(PW, name, src, dst, T, M)
        for pw in (b"", b"\xff\xfe", b"\xed\xa0\x80"):
            with self.assertRaises(sr.Refused, msg=pw):
                sr.seal_file(pw, b"n", src, dst, T, M)
        for t, m in ((0, 8), (17, 8), (1, 7), (1, 1048577)):
            with self.assertRaises(sr.Refused, msg=(t, m)):
                sr.seal_file(PW, b"n", src, dst, t, m)
        self.assertFalse(os.path.exists(dst))


class CommandLine(Case):
    def run_cli(self, *args, stdin=None):
        p = subprocess.run([sys.executable, os.path.join(HERE, "sealed_ref.py")] + list(args),
                           input=stdin, capture_output=True)
        return p.returncode, p.stdout

    def test_seal_and_open(self):
        pwf = os.path.join(self.dir, "pw")
        with open(pwf, "wb") as f:
            f.write(PW + b"\r\nsecond line ignored\n")
        src = os.path.join(self.dir, "src")
        data = payload(CHUNK + 77)
        with open(src, "wb") as f:
            f.write(data)
        sealed = os.path.join(self.dir, "s.cpy")
        rc, out = self.run_cli("seal", "--password-file", pwf, "--name", "r\u00e9sum\u00e9.txt",
                               "--opslimit", "1", "--memlimit-kib", "8", src, sealed)
        self.assertEqual((rc, out), (0, b""))
        self.assertEqual(os.path.getsize(sealed), expected_len(len(data)))
        rc, out = self.run_cli("open", "--password-file", "-", sealed, self.out, stdin=PW + b"\n")
        self.assertEqual((rc, out), (0, "r\u00e9sum\u00e9.txt\n".encode()))
        with open(os.path.join(self.out, "r\u00e9sum\u00e9.txt"), "rb") as f:
            self.assertEqual(f.read(), data)
        rc, out = self.run_cli("open", "--password-file", pwf, sealed, self.out)
        self.assertEqual(rc, 2, "an existing output is never replaced")

        # the library's own opener reads the CLI's file, with the password given without its line end
        os.unlink(os.path.join(self.out, "r\u00e9sum\u00e9.txt"))
        with open(sealed, "rb") as f:
            self.assertEqual(self.open_blob(f.read())[2], data)

        with open(sealed, "rb") as f:
            blob = bytearray(f.read())
        for change, want_rc, want_text in (
                (lambda b: b[:5], 10, b"classic (no magic)"),
                (lambda b: b[:8] + b"\x02" + b[9:], 11, b"unsupported"),
                (lambda b: b[:50] + bytes([b[50] ^ 1]) + b[51:], 12, b"wrong password"),
                (lambda b: b[:100 + PIECE], 13, b"truncated"),
                (lambda b: b[:-1] + bytes([b[-1] ^ 1]), 14, b"altered")):
            path = os.path.join(self.dir, "t.cpy")
            with open(path, "wb") as f:
                f.write(bytes(change(blob)))
            rc, out = self.run_cli("open", "--password-file", pwf, path, self.out)
            self.assertEqual(rc, want_rc, out)
            self.assertTrue(out.startswith(want_text), out)
            self.assertEqual(out.count(b"\n"), 1)
            self.assertEqual(os.listdir(self.out), [])

    def test_refused_password_files(self):
        src = os.path.join(self.dir, "src")
        open(src, "wb").close()
        for content in (b"", b"\n", b"\r\n", b"\xff\xfe\n"):
            pwf = os.path.join(self.dir, "pw")
            with open(pwf, "wb") as f:
                f.write(content)
            rc, out = self.run_cli("seal", "--password-file", pwf, "--name", "n", "--opslimit", "1",
                                   "--memlimit-kib", "8", src, os.path.join(self.dir, "o"))
            self.assertEqual(rc, 2, content)
            self.assertTrue(out.startswith(b"refused"), out)


if __name__ == "__main__":
    unittest.main()
