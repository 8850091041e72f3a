// The certificates at hand for one document: those its signatures carry, those of its document
// security store, and those the host knows (the user's store and the trust anchors). Each is read
// once; a signature's signer and any certificate's issuer are found here.

import { equalBytes, hexOf } from './der-reader.js';
import { tryReadX509 } from './x509.js';

export class CertificatePool {
  constructor() {
    this.byDer = new Map();
    this.bySubject = new Map();
  }

  // Adds DER certificates; returns the ones read, in order.
  add(ders) {
    const added = [];
    for (const der of ders) {
      const key = hexOf(der);
      let certificate = this.byDer.get(key);
      if (certificate === undefined) {
        certificate = tryReadX509(der);
        this.byDer.set(key, certificate);
        if (certificate) {
          const subject = hexOf(certificate.subjectName);
          this.bySubject.set(subject, [...(this.bySubject.get(subject) ?? []), certificate]);
        }
      }
      if (certificate) added.push(certificate);
    }
    return added;
  }

  issuersNamed(issuerName) {
    return this.bySubject.get(hexOf(issuerName)) ?? [];
  }

  // The certificate a SignerInfo names, preferring the ones the signature itself carries.
  find(sid, preferred = []) {
    const matches = (certificate) =>
      sid.keyIdentifier
        ? certificate.subjectKeyIdentifier !== null && equalBytes(certificate.subjectKeyIdentifier, sid.keyIdentifier)
        : equalBytes(certificate.issuerName, sid.issuerName) && equalBytes(certificate.serialNumber, sid.serialNumber);
    return (
      preferred.find(matches) ??
      [...this.byDer.values()].find((certificate) => certificate && matches(certificate)) ??
      null
    );
  }
}
