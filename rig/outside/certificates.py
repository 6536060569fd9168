"""A CA made for this run, and the good and bad server certificates that tests need."""

import datetime
import ipaddress
import ssl

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

LOOPBACK = "127.0.0.1"


def _issue(common_name, extensions, issuer=None):
    """Returns (certificate, key). Without an issuer the certificate signs itself."""
    key = rsa.generate_private_key(65537, 2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    issuer_name, issuer_key = (issuer[0].subject, issuer[1]) if issuer else (name, key)
    now = datetime.datetime.utcnow()
    builder = x509.CertificateBuilder(issuer_name, name, key.public_key(), x509.random_serial_number())
    builder = builder.not_valid_before(now - datetime.timedelta(days=1))
    builder = builder.not_valid_after(now + datetime.timedelta(days=7))
    for extension in extensions:
        builder = builder.add_extension(extension, critical=False)
    return builder.sign(issuer_key, hashes.SHA256()), key


def _authority(name):
    return _issue(name, [x509.BasicConstraints(ca=True, path_length=0)])


def _server_context(path, host, authority):
    names = [x509.DNSName(host)] + ([x509.IPAddress(ipaddress.ip_address(host))] if host == LOOPBACK else [])
    usage = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH])
    certificate, key = _issue(host, [x509.SubjectAlternativeName(names), usage], authority)
    pem = serialization.Encoding.PEM
    private = key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
    path.write_bytes(certificate.public_bytes(pem) + private)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(path)
    return context


class Certificates:
    def __init__(self, folder):
        trusted = _authority("VeltraneID test CA")
        (folder / "ca.der").write_bytes(trusted[0].public_bytes(serialization.Encoding.DER))
        self.contexts = {
            "trusted": _server_context(folder / "trusted.pem", LOOPBACK, trusted),
            "wrong_host": _server_context(folder / "wrong_host.pem", "elsewhere.example", trusted),
            "unknown_root": _server_context(folder / "unknown_root.pem", LOOPBACK, _authority("Nobody's CA")),
            "none": None,
        }
