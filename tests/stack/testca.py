"""Test certificates, made at test time with the openssl command-line tool (no key is ever
committed): a test CA and, signed by it, a certificate for 127.0.0.1 and localhost; a certificate
for 127.0.0.1 from another CA; one from the test CA for a host name that is not ours; and one
from the test CA for 127.0.0.1 and localhost that has expired.

    ca = testca.make(directory)   # writes directory/ca.pem (the roots the client trusts)
    ca.server, ca.other_ca, ca.wrong_host, ca.expired   # (certificate, key) pairs for the server
"""
import os
import shutil
import subprocess
from dataclasses import dataclass

DAYS = "2"
CURVE = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


@dataclass(frozen=True)
class Certificates:
    ca_file: str      # PEM of the test CA: the file the client is given as its roots
    server: tuple     # (cert, key) for IP 127.0.0.1 and DNS localhost, signed by the test CA
    other_ca: tuple   # (cert, key) for 127.0.0.1, signed by another CA
    wrong_host: tuple  # (cert, key) for wrong.invalid only, signed by the test CA
    expired: tuple    # (cert, key) for IP 127.0.0.1 and DNS localhost, test CA, expired


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


def _make_ca(directory, name):
    cert = os.path.join(directory, f"{name}.pem")
    key = os.path.join(directory, f"{name}.key")
    _openssl("req", "-x509", *CURVE, "-keyout", key, "-out", cert, "-days", DAYS,
             "-subj", f"/CN=dynamicdns {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return cert, key


def _make_leaf(directory, name, ca, alt_names, days=DAYS):
    cert = os.path.join(directory, f"{name}.pem")
    key = os.path.join(directory, f"{name}.key")
    request = os.path.join(directory, f"{name}.csr")
    extensions = os.path.join(directory, f"{name}.ext")
    with open(extensions, "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                f"subjectAltName={alt_names}\n")
    _openssl("req", "-new", *CURVE, "-keyout", key, "-out", request, "-subj", f"/CN={name}")
    _openssl("x509", "-req", "-in", request, "-CA", ca[0], "-CAkey", ca[1], "-set_serial",
             str(int.from_bytes(os.urandom(8), "big")), "-days", days, "-extfile", extensions,
             "-out", cert)
    return cert, key


def make(directory):
    """Makes a fresh set below directory (keys in directory/testca); directory/ca.pem is the
    test CA."""
    keys = os.path.join(directory, "testca")
    shutil.rmtree(keys, ignore_errors=True)
    os.makedirs(keys, mode=0o700)
    ca = _make_ca(keys, "ca")
    other = _make_ca(keys, "other-ca")
    server = _make_leaf(keys, "server", ca, "IP:127.0.0.1,DNS:localhost")
    other_ca = _make_leaf(keys, "other", other, "IP:127.0.0.1,DNS:localhost")
    wrong_host = _make_leaf(keys, "wrong-host", ca, "DNS:wrong.invalid")
    # Valid from now, ending a day before: openssl takes a negative count of days.
    expired = _make_leaf(keys, "expired", ca, "IP:127.0.0.1,DNS:localhost", days="-1")
    ca_file = os.path.join(directory, "ca.pem")
    with open(ca[0], "rb") as src, open(ca_file + ".tmp", "wb") as dst:
        dst.write(src.read())
    os.replace(ca_file + ".tmp", ca_file)
    return Certificates(ca_file, server, other_ca, wrong_host, expired)
