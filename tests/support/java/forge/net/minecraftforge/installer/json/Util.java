package net.minecraftforge.installer.json;

import fake.installer.Support;
import java.io.IOException;

public final class Util {
  private Util() {}

  public static InstallV1 loadInstallProfile() throws IOException {
    return new InstallV1(Support.resource("/install_profile.json"));
  }
}
