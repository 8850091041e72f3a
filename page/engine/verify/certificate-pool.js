// The certificates at hand for one document: those its signatures carry, those of its document
// security store, and those the host knows (the user's store and the trust anchors). Each is read
// once; a signature's signer and any certificate's issuer are found here.

import { hex } from '../bytes.js';
import { identifies } from '../cms/signed-data.js';
import { tryReadX509 } from '../cms/x509.js';

export class CertificatePool {
  constructor() {
    this.byDer = new Map();
    this.bySubject = new Map();
  }

  // Adds DER certificates; returns the ones read, in order.
  add(ders) {
    const added = [];
    for (const der of ders) {
      const key = hex(der);
      let certificate = this.byDer.get(key);
      if (certificate === undefined) {
        certificate = tryReadX509(der);
        this.byDer.set(key, certificate);
        if (certificate) {
          const subject = hex(certificate.subjectName);
          this.bySubject.set(subject, [...(this.bySubject.get(subject) ?? []), certificate]);
        }
      }
      if (certificate) added.push(certificate);
    }
    return added;
  }

  issuersNamed(issuerName) {
    return this.bySubject.get(hex(issuerName)) ?? [];
  }

  // The certificate a SignerInfo names, preferring the ones the signature itself carries.
  find(sid, preferred = []) {
    const matches = (certificate) => identifies(sid, certificate);
    return (
      preferred.find(matches) ??
      [...this.byDer.values()].find((certificate) => certificate && matches(certificate)) ??
      null
    );
  }
}
