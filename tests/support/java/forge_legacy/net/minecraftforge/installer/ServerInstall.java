package net.minecraftforge.installer;

public final class ServerInstall {
  public static boolean headless = false;

  private ServerInstall() {}
}
