// The texts of the signatures list in Spanish and English: what each check is called, and for
// every reason the verifier gives (by its code) the sentence that explains it, built from the
// same parameters. texts.js merges these tables into its own.

const moment = (locale) => {
  const format = new Intl.DateTimeFormat(locale, {
    day: 'numeric',
    month: 'numeric',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return (time) => format.format(new Date(time));
};

const esTime = moment('es-ES');
const enTime = moment('en-GB');

const es = {
  signaturesTitle: 'Firmas del documento',
  checkingSignatures: 'Comprobando las firmas…',
  cannotCheckSignatures: (reason) => `No se han podido comprobar las firmas: ${reason}`,
  verdictValid: 'Firma válida',
  verdictWarning: 'Íntegra, con advertencias',
  verdictInvalid: 'Firma no válida',
  verdictUnverifiable: 'No se puede comprobar',
  timestampValid: 'Sello válido',
  timestampWarning: 'Sello íntegro, con advertencias',
  timestampInvalid: 'Sello no válido',
  documentTimestamp: 'Sello de tiempo del documento',
  unknownSigner: 'Firmante desconocido',
  noSigningTime: 'sin fecha',
  signedAtStamped: (time) => `${esTime(time)}, con sello de tiempo`,
  signedAtClaimed: (time) => `${esTime(time)}, según el firmante`,
  showOnPage: (page) => `Mostrar en la página ${page}`,
  seeChecks: 'Ver comprobaciones',
  addLongTerm: 'Añadir validación a largo plazo',
  addingLongTerm: 'Añadiendo validación a largo plazo…',
  statusGood: 'correcto',
  statusWarning: 'advertencia',
  statusBad: 'fallo',
  statusNotChecked: 'sin comprobar',

  longTermChoice: 'Validación a largo plazo (LTV)',
  longTermChoiceHint: 'Guarda en el PDF los datos para comprobar la firma dentro de muchos años.',
  thisSignature: 'la firma',
  longTermMissing: (what, reason) =>
    `La firma se ha guardado sin validación a largo plazo (nivel B-T): no se han podido obtener los datos de revocación de ${what}: ${reason}`,
  cannotAddLongTerm: (what, reason) =>
    `No se ha podido añadir la validación a largo plazo: no se han podido obtener los datos de revocación de ${what}: ${reason}`,
  documentTimestampMissing: (reason) =>
    `La validación a largo plazo se ha guardado sin el sello de tiempo del documento (nivel B-LT): ${reason}`,
  signerRevoked: (reason) => `No se ha guardado nada: el certificado del firmante está revocado. ${reason}`,
  longTermFailed: (reason) => `No se ha podido añadir la validación a largo plazo: ${reason}`,
  longTermSaved: () => ['Validación a largo plazo añadida y guardada como «', '».'],

  checkByteRange: 'Bytes firmados',
  checkCms: 'Formato',
  checkMessageDigest: 'Integridad',
  checkSignatureValue: 'Valor de la firma',
  checkCoverage: 'Cambios posteriores',
  checkCertificateValidity: 'Vigencia del certificado',
  checkKeyUsage: 'Uso del certificado',
  checkChain: 'Cadena de confianza',
  checkTimestamp: 'Sello de tiempo',
  checkRevocation: 'Revocación',

  'reason.byteRangeSound': ({ end }) =>
    `Los bytes firmados van del principio del archivo al byte ${end} y solo dejan fuera el valor de la firma.`,
  'reason.byteRangeMissing': () => 'La firma no indica qué bytes firma (/ByteRange).',
  'reason.byteRangeNotFromStart': ({ start }) =>
    `Los bytes firmados empiezan en el byte ${start}, no al principio del archivo.`,
  'reason.byteRangeDisordered': ({ byteRange }) =>
    `El /ByteRange ${byteRange} no da dos tramos en orden, uno tras otro.`,
  'reason.byteRangeOutsideFile': ({ end, length }) =>
    `Los bytes firmados llegan al byte ${end}, más allá de los ${length} bytes del archivo.`,
  'reason.byteRangeHoleNotContents': ({ from, to }) =>
    `Los bytes sin firmar, del ${from} al ${to}, no son exactamente el valor de la firma.`,
  'reason.cmsRead': ({ subFilter }) => `La firma es un CMS SignedData (${subFilter}).`,
  'reason.cmsMalformed': ({ reason }) => `No se puede leer el CMS de la firma: ${reason}`,
  'reason.subFilterNotSupported': ({ subFilter }) => `El tipo de firma ${subFilter} no se puede comprobar.`,
  'reason.digestMatches': ({ algorithm }) =>
    `El resumen ${algorithm} de los bytes firmados es el que se firmó: no han cambiado.`,
  'reason.digestMismatch': ({ algorithm, actual, expected }) =>
    `Los bytes firmados han cambiado: su resumen ${algorithm} es ${actual}, pero se firmó ${expected}.`,
  'reason.digestMissing': () => 'Los atributos firmados no contienen el resumen del documento.',
  'reason.digestNotSupported': ({ reason }) => `No se puede calcular el resumen: ${reason}`,
  'reason.signedDirectly': () =>
    'La firma no tiene atributos firmados: su valor se comprueba sobre los bytes firmados.',
  'reason.signatureVerifies': ({ signer }) =>
    `El valor de la firma se verifica con la clave del certificado de ${signer}.`,
  'reason.signatureDoesNotVerify': ({ signer }) =>
    `El valor de la firma no se verifica con la clave del certificado de ${signer}.`,
  'reason.signerCertificateMissing': () => 'El certificado del firmante no está ni en la firma ni en el documento.',
  'reason.algorithmNotSupported': ({ reason }) => `El algoritmo de la firma no se puede comprobar: ${reason}`,
  'reason.signatureUnreadable': ({ reason }) => `No se puede comprobar el valor de la firma: ${reason}`,
  'reason.wholeDocument': () => 'La firma cubre el documento entero.',
  'reason.laterSignaturesOnly': ({ end }) =>
    `La firma cubre el documento hasta el byte ${end}; lo añadido después son solo firmas o datos de validación.`,
  'reason.laterFormFilling': ({ end }) =>
    `La firma cubre el documento hasta el byte ${end}; después se rellenaron campos del formulario.`,
  'reason.laterAnnotations': ({ end }) =>
    `La firma cubre el documento hasta el byte ${end}; después se añadieron o cambiaron anotaciones.`,
  'reason.laterFormFillingAndAnnotations': ({ end }) =>
    `La firma cubre el documento hasta el byte ${end}; después se rellenaron campos y se añadieron o cambiaron anotaciones.`,
  'reason.laterOtherChanges': ({ end, object, what }) =>
    `El documento se cambió después de firmarlo: tras el byte ${end}, el objeto ${object} (${what}) ya no es como se firmó.`,
  'reason.laterRemoval': ({ end, object }) =>
    `El documento se cambió después de firmarlo: tras el byte ${end} se eliminó el objeto ${object}.`,
  'reason.signedRevisionUnreadable': ({ end, reason }) =>
    `No se puede leer la versión firmada, hasta el byte ${end}: ${reason}`,
  'reason.validAtSigningTime': ({ time, notBefore, notAfter }) =>
    `El certificado era válido el ${esTime(time)}: válido del ${esTime(notBefore)} al ${esTime(notAfter)}.`,
  'reason.notYetValid': ({ time, notBefore, notAfter }) =>
    `El certificado aún no era válido el ${esTime(time)}: válido del ${esTime(notBefore)} al ${esTime(notAfter)}.`,
  'reason.expired': ({ time, notBefore, notAfter }) =>
    `El certificado había caducado el ${esTime(time)}: válido del ${esTime(notBefore)} al ${esTime(notAfter)}.`,
  'reason.noSigningTime': () => 'La firma no indica cuándo se hizo, así que no se puede comprobar la vigencia.',
  'reason.keyUsageFit': () => 'El certificado sirve para firmar documentos.',
  'reason.keyUsageUnfit': () => 'El certificado no sirve para firmas digitales ni para no repudio.',
  'reason.timeStampingPurpose': () => 'El certificado es de sellado de tiempo.',
  'reason.notForTimeStamping': () => 'El certificado no es de sellado de tiempo.',
  'reason.trusted': ({ root }) => `La cadena de certificados termina en ${root}, una raíz de confianza.`,
  'reason.untrustedRoot': ({ root }) =>
    `La cadena de certificados termina en ${root}, que no es una raíz de confianza en este ordenador.`,
  'reason.issuerMissing': ({ certificate, issuer }) =>
    `La cadena se detiene en ${certificate}: su emisor, ${issuer}, no está en el documento ni es de confianza.`,
  'reason.chainCertificateNotValid': ({ certificate, time }) =>
    `El certificado ${certificate} de la cadena no era válido el ${esTime(time)}.`,
  'reason.noTimestamp': () => 'La firma no lleva sello de tiempo; la hora es la que declara el firmante.',
  'reason.timestampValid': ({ authority, time }) => `Sellada por ${authority} el ${esTime(time)}.`,
  'reason.timestampUnreadable': ({ reason }) => `No se puede leer el sello de tiempo: ${reason}`,
  'reason.timestampImprintMismatch': ({ actual, expected }) =>
    `El sello de tiempo cubre ${actual}, no el resumen del valor de la firma, ${expected}.`,
  'reason.timestampDigestMismatch': () => 'El contenido del sello de tiempo no es el que firmó su autoridad.',
  'reason.timestampSignatureBad': ({ authority }) =>
    `La firma del sello de tiempo no se verifica con la clave de ${authority}.`,
  'reason.timestampSignerMissing': () =>
    'El certificado de la autoridad de sellado no está ni en el sello ni en el documento.',
  'reason.timestampNotForTimeStamping': ({ authority }) => `El certificado de ${authority} no es de sellado de tiempo.`,
  'reason.timestampUntrusted': ({ authority, root }) =>
    `La cadena de la autoridad de sellado ${authority} termina en ${root}, que no es una raíz de confianza.`,
  'reason.timestampChainIncomplete': ({ authority }) =>
    `La cadena de la autoridad de sellado ${authority} no llega a una raíz de confianza.`,
  'reason.noRevocationData': () =>
    'El documento no lleva datos de revocación de esta firma, así que no se ha comprobado si el certificado estaba revocado.',
  'reason.notRevoked': ({ certificate }) => `Los datos de revocación muestran que ${certificate} no estaba revocado.`,
  'reason.revoked': ({ certificate, time }) =>
    `Los datos de revocación muestran que ${certificate} se revocó el ${esTime(time)}, antes de la firma.`,
  'reason.revokedLater': ({ certificate, time }) =>
    `Los datos de revocación muestran que ${certificate} se revocó el ${esTime(time)}, después de la firma.`,
  'reason.revocationNotCovering': ({ certificate }) =>
    `Los datos de revocación del documento no cubren ${certificate}.`,
  'reason.notReached': () => 'Sin comprobar, porque la firma no se pudo leer.',
};

const en = {
  signaturesTitle: 'Signatures in this document',
  checkingSignatures: 'Checking the signatures…',
  cannotCheckSignatures: (reason) => `Could not check the signatures: ${reason}`,
  verdictValid: 'Valid signature',
  verdictWarning: 'Intact, with warnings',
  verdictInvalid: 'Invalid signature',
  verdictUnverifiable: 'Cannot be verified',
  timestampValid: 'Valid time stamp',
  timestampWarning: 'Intact time stamp, with warnings',
  timestampInvalid: 'Invalid time stamp',
  documentTimestamp: 'Document time stamp',
  unknownSigner: 'Unknown signer',
  noSigningTime: 'no date',
  signedAtStamped: (time) => `${enTime(time)}, time-stamped`,
  signedAtClaimed: (time) => `${enTime(time)}, as the signer claims`,
  showOnPage: (page) => `Show on page ${page}`,
  seeChecks: 'Show the checks',
  addLongTerm: 'Add long-term validation',
  addingLongTerm: 'Adding long-term validation…',
  statusGood: 'good',
  statusWarning: 'warning',
  statusBad: 'failed',
  statusNotChecked: 'not checked',

  longTermChoice: 'Long-term validation (LTV)',
  longTermChoiceHint: 'Keeps in the PDF what is needed to check the signature many years from now.',
  thisSignature: 'the signature',
  longTermMissing: (what, reason) =>
    `The signature was saved without long-term validation (level B-T): the revocation data of ${what} could not be had: ${reason}`,
  cannotAddLongTerm: (what, reason) =>
    `Could not add long-term validation: the revocation data of ${what} could not be had: ${reason}`,
  documentTimestampMissing: (reason) =>
    `The long-term validation was saved without the document time stamp (level B-LT): ${reason}`,
  signerRevoked: (reason) => `Nothing was saved: the signer's certificate is revoked. ${reason}`,
  longTermFailed: (reason) => `Could not add long-term validation: ${reason}`,
  longTermSaved: () => ['Long-term validation added and saved as “', '”.'],

  checkByteRange: 'Signed bytes',
  checkCms: 'Format',
  checkMessageDigest: 'Integrity',
  checkSignatureValue: 'Signature value',
  checkCoverage: 'Later changes',
  checkCertificateValidity: 'Certificate validity',
  checkKeyUsage: 'Certificate usage',
  checkChain: 'Chain of trust',
  checkTimestamp: 'Time stamp',
  checkRevocation: 'Revocation',

  'reason.byteRangeSound': ({ end }) =>
    `The signed bytes run from the start of the file to byte ${end}, leaving out only the signature value.`,
  'reason.byteRangeMissing': () => 'The signature does not say which bytes it signs (/ByteRange).',
  'reason.byteRangeNotFromStart': ({ start }) =>
    `The signed bytes start at byte ${start}, not at the start of the file.`,
  'reason.byteRangeDisordered': ({ byteRange }) =>
    `The /ByteRange ${byteRange} does not give two ranges in order, one after the other.`,
  'reason.byteRangeOutsideFile': ({ end, length }) =>
    `The signed bytes run to byte ${end}, beyond the file's ${length} bytes.`,
  'reason.byteRangeHoleNotContents': ({ from, to }) =>
    `The unsigned bytes, ${from} to ${to}, are not exactly the signature value.`,
  'reason.cmsRead': ({ subFilter }) => `The signature is a CMS SignedData (${subFilter}).`,
  'reason.cmsMalformed': ({ reason }) => `The signature's CMS cannot be read: ${reason}`,
  'reason.subFilterNotSupported': ({ subFilter }) => `Signatures of the kind ${subFilter} cannot be checked.`,
  'reason.digestMatches': ({ algorithm }) =>
    `The ${algorithm} digest of the signed bytes is the one that was signed: they have not changed.`,
  'reason.digestMismatch': ({ algorithm, actual, expected }) =>
    `The signed bytes were changed: their ${algorithm} digest is ${actual}, but ${expected} was signed.`,
  'reason.digestMissing': () => 'The signed attributes hold no digest of the document.',
  'reason.digestNotSupported': ({ reason }) => `The digest cannot be computed: ${reason}`,
  'reason.signedDirectly': () =>
    'The signature has no signed attributes: its value is checked over the signed bytes themselves.',
  'reason.signatureVerifies': ({ signer }) => `The signature value verifies with the key of ${signer}'s certificate.`,
  'reason.signatureDoesNotVerify': ({ signer }) =>
    `The signature value does not verify with the key of ${signer}'s certificate.`,
  'reason.signerCertificateMissing': () => "The signer's certificate is neither in the signature nor in the document.",
  'reason.algorithmNotSupported': ({ reason }) => `The signature's algorithm cannot be checked: ${reason}`,
  'reason.signatureUnreadable': ({ reason }) => `The signature value cannot be checked: ${reason}`,
  'reason.wholeDocument': () => 'The signature covers the whole document.',
  'reason.laterSignaturesOnly': ({ end }) =>
    `The signature covers the document up to byte ${end}; what was added later is only signatures or validation data.`,
  'reason.laterFormFilling': ({ end }) =>
    `The signature covers the document up to byte ${end}; form fields were filled in later.`,
  'reason.laterAnnotations': ({ end }) =>
    `The signature covers the document up to byte ${end}; annotations were added or changed later.`,
  'reason.laterFormFillingAndAnnotations': ({ end }) =>
    `The signature covers the document up to byte ${end}; form fields were filled in and annotations added or changed later.`,
  'reason.laterOtherChanges': ({ end, object, what }) =>
    `The document was changed after signing: after byte ${end}, object ${object} (${what}) is not as signed.`,
  'reason.laterRemoval': ({ end, object }) =>
    `The document was changed after signing: after byte ${end}, object ${object} was removed.`,
  'reason.signedRevisionUnreadable': ({ end, reason }) =>
    `The signed version, up to byte ${end}, cannot be read: ${reason}`,
  'reason.validAtSigningTime': ({ time, notBefore, notAfter }) =>
    `The certificate was valid on ${enTime(time)}: valid from ${enTime(notBefore)} to ${enTime(notAfter)}.`,
  'reason.notYetValid': ({ time, notBefore, notAfter }) =>
    `The certificate was not yet valid on ${enTime(time)}: valid from ${enTime(notBefore)} to ${enTime(notAfter)}.`,
  'reason.expired': ({ time, notBefore, notAfter }) =>
    `The certificate had expired on ${enTime(time)}: valid from ${enTime(notBefore)} to ${enTime(notAfter)}.`,
  'reason.noSigningTime': () =>
    'The signature does not say when it was made, so its validity period cannot be checked.',
  'reason.keyUsageFit': () => 'The certificate may sign documents.',
  'reason.keyUsageUnfit': () => 'The certificate allows neither digital signatures nor non-repudiation.',
  'reason.timeStampingPurpose': () => 'The certificate is for time-stamping.',
  'reason.notForTimeStamping': () => 'The certificate is not for time-stamping.',
  'reason.trusted': ({ root }) => `The certificate chain ends at ${root}, a trusted root.`,
  'reason.untrustedRoot': ({ root }) =>
    `The certificate chain ends at ${root}, which is not a trusted root on this computer.`,
  'reason.issuerMissing': ({ certificate, issuer }) =>
    `The chain stops at ${certificate}: its issuer ${issuer} is neither in the document nor trusted.`,
  'reason.chainCertificateNotValid': ({ certificate, time }) =>
    `Certificate ${certificate} of the chain was not valid on ${enTime(time)}.`,
  'reason.noTimestamp': () => 'The signature carries no time stamp; its time is the one the signer claims.',
  'reason.timestampValid': ({ authority, time }) => `Time-stamped by ${authority} on ${enTime(time)}.`,
  'reason.timestampUnreadable': ({ reason }) => `The time stamp cannot be read: ${reason}`,
  'reason.timestampImprintMismatch': ({ actual, expected }) =>
    `The time stamp covers ${actual}, not the signature value's digest ${expected}.`,
  'reason.timestampDigestMismatch': () => "The time stamp's content is not the one its authority signed.",
  'reason.timestampSignatureBad': ({ authority }) =>
    `The time stamp's signature does not verify with the key of ${authority}.`,
  'reason.timestampSignerMissing': () =>
    "The time-stamp authority's certificate is neither in the time stamp nor in the document.",
  'reason.timestampNotForTimeStamping': ({ authority }) => `The certificate of ${authority} is not for time-stamping.`,
  'reason.timestampUntrusted': ({ authority, root }) =>
    `The chain of time-stamp authority ${authority} ends at ${root}, which is not a trusted root.`,
  'reason.timestampChainIncomplete': ({ authority }) =>
    `The chain of time-stamp authority ${authority} does not reach a trusted root.`,
  'reason.noRevocationData': () =>
    'The document carries no revocation data for this signature, so whether the certificate was revoked was not checked.',
  'reason.notRevoked': ({ certificate }) => `The revocation data shows ${certificate} was not revoked.`,
  'reason.revoked': ({ certificate, time }) =>
    `The revocation data shows ${certificate} was revoked on ${enTime(time)}, before the signing time.`,
  'reason.revokedLater': ({ certificate, time }) =>
    `The revocation data shows ${certificate} was revoked on ${enTime(time)}, after the signing time.`,
  'reason.revocationNotCovering': ({ certificate }) => `The document's revocation data does not cover ${certificate}.`,
  'reason.notReached': () => 'Not checked, because the signature could not be read.',
};

export const signatureTexts = Object.freeze({ es, en });
