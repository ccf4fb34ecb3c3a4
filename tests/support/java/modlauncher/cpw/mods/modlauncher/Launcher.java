package cpw.mods.modlauncher;

/** Forge's launcher of 1.13 to 1.16: needs its launch target, then hands over to the game. */
public final class Launcher {
  private Launcher() {}

  public static void main(String[] args) throws Exception {
    String target = null;
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--launchTarget")) target = args[i + 1];
    }
    if (target == null) {
      System.err.println("[modlauncher] Missing --launchTarget");
      System.exit(3);
    }
    System.out.println("[modlauncher] Launching target '" + target + "'");
    net.minecraft.client.main.Main.main(args);
  }
}
