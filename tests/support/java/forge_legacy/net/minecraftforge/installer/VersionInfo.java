package net.minecraftforge.installer;

import fake.installer.Support;
import java.io.IOException;

/** The old-style profile, install_profile.json, read from the class path. */
public final class VersionInfo {
  private VersionInfo() {}

  public static String profile() throws IOException {
    return Support.resource("/install_profile.json");
  }
}
