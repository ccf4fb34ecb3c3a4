package cpw.mods.bootstraplauncher;

import java.io.File;
import java.lang.reflect.Method;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/**
 * The bootstrap of Forge 1.17+ and NeoForge, as far as a launcher is concerned: it must itself be
 * loaded from the module path (a named module), every module-path entry must be a file, and it
 * sorts the class path as the real one does: an entry whose file name starts with an entry of
 * -DignoreList is left out, every other becomes a module of the game's layer and so must be a
 * jar with a module name. The vanilla client jar has none: left in, it would become the module
 * "_1._20._1" beside the game's own. Then it hands over to the game.
 */
public final class BootstrapLauncher {
  private BootstrapLauncher() {}

  public static void main(String[] args) throws Exception {
    Object module = Class.class.getMethod("getModule").invoke(BootstrapLauncher.class);
    if (!(Boolean) module.getClass().getMethod("isNamed").invoke(module)) {
      fail("the bootstrap was not loaded from the module path");
    }
    String modulePath = System.getProperty("jdk.module.path", "");
    for (String entry : modulePath.split(File.pathSeparator)) {
      if (!new File(entry).isFile()) fail("the module path names " + entry + ", which is no file");
    }
    String[] ignored = System.getProperty("ignoreList", "").split(",");
    for (String entry : System.getProperty("java.class.path", "").split(File.pathSeparator)) {
      String name = new File(entry).getName();
      boolean skip = false;
      for (String prefix : ignored) {
        if (!prefix.isEmpty() && name.startsWith(prefix)) skip = true;
      }
      if (skip) continue;
      if (!new File(entry).isFile()) fail("the class path names " + entry + ", which is no file");
      JarFile jar = new JarFile(entry);
      try {
        Manifest manifest = jar.getManifest();
        String named = manifest == null
            ? null : manifest.getMainAttributes().getValue("Automatic-Module-Name");
        if (named == null && jar.getEntry("module-info.class") == null) {
          fail("the class-path jar " + name + " is neither ignored nor a module");
        }
      } finally {
        jar.close();
      }
    }
    System.out.println("[bootstraplauncher] Class path sorted, starting the game");
    Class<?> game = Class.forName("net.minecraft.client.main.Main", true,
        ClassLoader.getSystemClassLoader());
    Method main = game.getMethod("main", String[].class);
    main.invoke(null, (Object) args);
  }

  private static void fail(String why) {
    System.err.println("[bootstraplauncher] " + why);
    System.exit(3);
  }
}
