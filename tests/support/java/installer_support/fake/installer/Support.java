package fake.installer;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Enumeration;
import java.util.Properties;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * What the fake installers share: their resources (read through the class loader that loaded
 * them, so that a profile placed before the jar on the class path wins), the files they write,
 * and the behaviour a test asks for in fake-installer.properties: result=false (the install
 * action reports failure), success_line=false (no success line), exit_code=N, invalid_utf8=true
 * (one output line that is not UTF-8).
 */
public final class Support {
  private Support() {}

  public static String resource(String name) throws IOException {
    try (InputStream in = Support.class.getResourceAsStream(name)) {
      if (in == null) throw new IOException(name + " is not in the installer");
      return new String(readAll(in), StandardCharsets.UTF_8);
    }
  }

  public static Properties behaviour() throws IOException {
    Properties properties = new Properties();
    try (InputStream in = Support.class.getResourceAsStream("/fake-installer.properties")) {
      if (in != null) properties.load(in);
    }
    return properties;
  }

  public static boolean flag(Properties behaviour, String name, boolean fallback) {
    String value = behaviour.getProperty(name);
    return value == null ? fallback : Boolean.parseBoolean(value);
  }

  /** The value of the first string member named key. */
  public static String stringField(String json, String key) throws IOException {
    Matcher m = Pattern.compile("\"" + Pattern.quote(key) + "\"\\s*:\\s*\"([^\"]*)\"").matcher(json);
    if (!m.find()) throw new IOException("no field " + key);
    return m.group(1);
  }

  /** The text of the first object member named key, braces included. */
  public static String objectText(String json, String key) throws IOException {
    int at = json.indexOf("\"" + key + "\"");
    int start = at < 0 ? -1 : json.indexOf('{', at);
    if (start < 0) throw new IOException("no object " + key);
    int depth = 0;
    boolean inString = false;
    for (int i = start; i < json.length(); i++) {
      char c = json.charAt(i);
      if (inString) {
        if (c == '\\') i++;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{') {
        depth++;
      } else if (c == '}' && --depth == 0) {
        return json.substring(start, i + 1);
      }
    }
    throw new IOException("unterminated object " + key);
  }

  public static void write(File file, byte[] bytes) throws IOException {
    file.getAbsoluteFile().getParentFile().mkdirs();
    try (OutputStream out = new FileOutputStream(file)) {
      out.write(bytes);
    }
  }

  public static void writeText(File file, String text) throws IOException {
    write(file, text.getBytes(StandardCharsets.UTF_8));
  }

  public static File installerJar() throws Exception {
    return new File(Support.class.getProtectionDomain().getCodeSource().getLocation().toURI());
  }

  /** Copies the installer's maven/ entries into the libraries folder; returns how many. */
  public static int extractMaven(File libraries) throws Exception {
    int count = 0;
    try (ZipFile jar = new ZipFile(installerJar())) {
      Enumeration<? extends ZipEntry> entries = jar.entries();
      while (entries.hasMoreElements()) {
        ZipEntry entry = entries.nextElement();
        if (entry.isDirectory() || !entry.getName().startsWith("maven/")) continue;
        try (InputStream in = jar.getInputStream(entry)) {
          write(new File(libraries, entry.getName().substring("maven/".length())), readAll(in));
        }
        count++;
      }
    }
    return count;
  }

  public static boolean hasLauncherProfile(File root) {
    return new File(root, "launcher_profiles.json").isFile();
  }

  /**
   * With exit_code=N (not 0), the Java runtime ends with that code once the program returns,
   * whatever it printed: for programs that call the install action and return normally.
   */
  public static void exitWithCodeAtEndIfAsked(Properties behaviour) {
    final int code = Integer.parseInt(behaviour.getProperty("exit_code", "0"));
    if (code == 0) return;
    Runtime.getRuntime().addShutdownHook(new Thread(() -> Runtime.getRuntime().halt(code)));
  }

  /** Whatever unusual output or behaviour the test asked for. */
  public static void misbehaveIfAsked(Properties behaviour) throws InterruptedException {
    if (flag(behaviour, "invalid_utf8", false)) {
      System.out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xfe, '\n'}, 0, 7);
    }
    int noise = Integer.parseInt(behaviour.getProperty("noise_bytes", "0"));
    if (noise > 0) {
      StringBuilder line = new StringBuilder();
      for (int i = 0; i < noise / 2; i++) line.append('x');
      System.out.println(line);
      line.setLength(0);
      for (int i = 0; i < 99; i++) line.append('n');
      for (int written = 0; written < noise / 2; written += 100) System.out.println(line);
    }
    System.out.flush();
    if (flag(behaviour, "hang", false)) {
      System.out.println("Hanging");
      System.out.flush();
      Thread.sleep(Long.MAX_VALUE);
    }
  }

  public static byte[] readAll(InputStream in) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] buffer = new byte[8192];
    for (int n; (n = in.read(buffer)) > 0; ) out.write(buffer, 0, n);
    return out.toByteArray();
  }
}
