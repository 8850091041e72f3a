// Reads a PDF's document security store with PDFBox and prints, one per line: the number of
// stored certificates, OCSP responses and CRLs ("store CERTS OCSPS CRLS"), each /VRI key
// ("vri KEY"), and for each signature its sub-filter and the key its /Contents gives
// ("signature SUBFILTER KEY"). Run by the long-term validation tests as a second reader.

import java.io.File;
import java.io.InputStream;
import java.security.MessageDigest;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;

public final class ReadSecurityStore {
  private static int streams(COSDictionary store, String key) throws Exception {
    COSBase value = store.getDictionaryObject(COSName.getPDFName(key));
    if (!(value instanceof COSArray)) return 0;
    COSArray array = (COSArray) value;
    int count = 0;
    for (int index = 0; index < array.size(); index++) {
      COSBase object = array.getObject(index);
      if (object instanceof COSStream) {
        try (InputStream data = ((COSStream) object).createInputStream()) {
          if (data.readAllBytes().length > 0) count++;
        }
      }
    }
    return count;
  }

  public static void main(String[] arguments) throws Exception {
    try (PDDocument document = PDDocument.load(new File(arguments[0]))) {
      COSDictionary catalog = document.getDocumentCatalog().getCOSObject();
      COSBase dss = catalog.getDictionaryObject(COSName.getPDFName("DSS"));
      if (dss instanceof COSDictionary) {
        COSDictionary store = (COSDictionary) dss;
        System.out.println("store " + streams(store, "Certs") + " " + streams(store, "OCSPs") + " " + streams(store, "CRLs"));
        COSBase vri = store.getDictionaryObject(COSName.getPDFName("VRI"));
        if (vri instanceof COSDictionary) {
          for (COSName key : ((COSDictionary) vri).keySet()) System.out.println("vri " + key.getName());
        }
      }
      for (PDSignature signature : document.getSignatureDictionaries()) {
        byte[] digest = MessageDigest.getInstance("SHA-1").digest(signature.getContents());
        StringBuilder key = new StringBuilder();
        for (byte b : digest) key.append(String.format("%02X", b));
        System.out.println("signature " + signature.getSubFilter() + " " + key);
      }
    }
  }
}
