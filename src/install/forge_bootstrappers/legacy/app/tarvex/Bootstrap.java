package app.tarvex;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Runs an old-style Forge installer (install_profile.json with a versionInfo section) without
 * its window. The installer's classes are reached by name only: they come from the installer
 * jar on the class path. With a target id, the installer reads a copy of its profile in which
 * the installed version takes that id, so the version folder is the one the launcher expects.
 * Prints "true" or "false" on standard output.
 */
public final class Bootstrap {
  private static final String CLIENT_INSTALL = "net.minecraftforge.installer.ClientInstall";
  private static final String SERVER_INSTALL = "net.minecraftforge.installer.ServerInstall";
  private static final String VERSION_INFO = "net.minecraftforge.installer.VersionInfo";
  private static final String PREDICATES = "com.google.common.base.Predicates";

  private Bootstrap() {}

  public static void main(String[] args) {
    if (args.length < 1 || args.length > 2) {
      System.err.println("Usage: bootstrapper <minecraft-dir> [target-version-id]");
      System.exit(1);
      return;
    }
    try {
      File folder = new File(args[0]);
      boolean result =
          args.length == 2 ? installWithCustomVersionId(folder, args[1]) : install(folder);
      System.out.println(result);
    } catch (Throwable e) {
      e.printStackTrace();
      System.out.println("false");
      System.out.flush();
      System.exit(1);
    }
  }

  public static boolean install(File folder) throws Exception {
    return runClientInstall(Bootstrap.class.getClassLoader(), folder);
  }

  public static boolean installWithCustomVersionId(File folder, String id) throws Exception {
    File patched = createPatchedProfileDir(id);
    deleteRecursivelyOnShutdown(patched);
    Class<?> versionInfo = Class.forName(VERSION_INFO, false, Bootstrap.class.getClassLoader());
    File installer =
        new File(versionInfo.getProtectionDomain().getCodeSource().getLocation().toURI());
    // Only the platform's own classes come from the parent: the installer's are loaded afresh
    // from this loader, patched profile first, so they read the rewritten copy.
    ClassLoader parent = ClassLoader.getSystemClassLoader().getParent();
    URLClassLoader loader =
        new URLClassLoader(new URL[] {patched.toURI().toURL(), installer.toURI().toURL()}, parent);
    try {
      return runClientInstall(loader, folder);
    } finally {
      loader.close();
    }
  }

  private static boolean runClientInstall(ClassLoader loader, File folder) throws Exception {
    Class<?> clientInstall = Class.forName(CLIENT_INSTALL, true, loader);
    Object action = clientInstall.getConstructor().newInstance();
    Field headless = Class.forName(SERVER_INSTALL, true, loader).getDeclaredField("headless");
    headless.setAccessible(true);
    headless.setBoolean(null, true);
    Object alwaysTrue =
        Class.forName(PREDICATES, true, loader).getMethod("alwaysTrue").invoke(null);
    Object result = findRunMethod(clientInstall).invoke(action, folder, alwaysTrue);
    return Boolean.TRUE.equals(result);
  }

  public static Method findRunMethod(Class<?> type) throws NoSuchMethodException {
    for (Method method : type.getMethods()) {
      Class<?>[] parameters = method.getParameterTypes();
      if (method.getName().equals("run") && parameters.length == 2
          && parameters[0] == File.class && !method.isBridge()) {
        return method;
      }
    }
    throw new NoSuchMethodException("ClientInstall.run(File, Predicate) not found");
  }

  public static File createPatchedProfileDir(String id) throws IOException {
    String profile = readResourceAsString("/install_profile.json");
    profile = rewriteStringField(profile, "install", "target", id);
    profile = rewriteStringField(profile, "versionInfo", "id", id);
    File folder = Files.createTempDirectory("brask-forge-profile").toFile();
    Files.write(new File(folder, "install_profile.json").toPath(),
        profile.getBytes(StandardCharsets.UTF_8));
    return folder;
  }

  public static String rewriteStringField(String text, String section, String field, String value) {
    String quotedSection = quote(section);
    int at = text.indexOf(quotedSection);
    if (at < 0) {
      throw new IllegalArgumentException(
          "Section " + quotedSection + " not found in install_profile.json");
    }
    Matcher match =
        Pattern.compile(Pattern.quote(quote(field)) + "\\s*:\\s*\"[^\"]*\"").matcher(text);
    if (!match.find(at)) {
      throw new IllegalArgumentException(
          "Field " + quote(field) + " not found in section " + quotedSection);
    }
    int start = match.start();
    int end = match.end();
    if (match.find()) {
      throw new IllegalArgumentException(
          "Multiple candidates for field " + quote(field) + " in section " + quotedSection);
    }
    return text.substring(0, start) + quote(field) + ": " + jsonString(value)
        + text.substring(end);
  }

  public static String readResourceAsString(String name) throws IOException {
    InputStream in = Bootstrap.class.getResourceAsStream(name);
    if (in == null) throw new IOException(name + " not found on the classpath");
    // Decoded once whole: a character split between two reads stays one character.
    try {
      ByteArrayOutputStream bytes = new ByteArrayOutputStream();
      byte[] block = new byte[8192];
      for (int n; (n = in.read(block)) != -1; ) bytes.write(block, 0, n);
      return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    } finally {
      in.close();
    }
  }

  public static void deleteRecursivelyOnShutdown(final File folder) {
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      List<Path> paths;
      try (Stream<Path> walk = Files.walk(folder.toPath())) {
        paths = walk.collect(Collectors.toCollection(ArrayList::new));
      } catch (IOException | RuntimeException e) {
        return;
      }
      Collections.reverse(paths);
      for (Path path : paths) {
        try {
          Files.deleteIfExists(path);
        } catch (IOException | RuntimeException e) {
          // What cannot be removed stays in the system's temporary folder.
        }
      }
    }));
  }

  private static String quote(String name) {
    return "\"" + name + "\"";
  }

  // The value as a JSON string: quotes, backslashes and control characters escaped.
  private static String jsonString(String value) {
    StringBuilder out = new StringBuilder("\"");
    for (char c : value.toCharArray()) {
      if (c == '"' || c == '\\') {
        out.append('\\').append(c);
      } else if (c < 0x20) {
        out.append(String.format("\\u%04x", (int) c));
      } else {
        out.append(c);
      }
    }
    return out.append('"').toString();
  }
}
